#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <bit>
#include <cstdint>

namespace quillora {

// A QPixmapCache key written from raw values, sixteen bits a unit: formatting numbers as text costs more than
// drawing the image it finds.
class PixmapCacheKey {
public:
    explicit PixmapCacheKey(QLatin1StringView kind)
        : m_key(kind) {}

    PixmapCacheKey& add(std::uint32_t value) {
        const char16_t units[] = {char16_t(value), char16_t(value >> 16)};
        m_key.append(QStringView(units, 2));
        return *this;
    }
    PixmapCacheKey& add(double value) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        add(std::uint32_t(bits));
        return add(std::uint32_t(bits >> 32));
    }
    // Ends a text of any length, so that what follows cannot run into it.
    PixmapCacheKey& add(QStringView text) {
        m_key.append(text);
        m_key.append(u'/');
        return *this;
    }
    PixmapCacheKey& add(QLatin1StringView text) {
        m_key.append(text);
        m_key.append(u'/');
        return *this;
    }

    [[nodiscard]] QString take() { return std::move(m_key); }

private:
    QString m_key;
};

} // namespace quillora
