// Which scripts a save copies from the earlier file instead of encoding them again: those that would be
// written alike in every byte, found by id in the earlier file's order.
#include "library/LibraryTextWriter.h"
#include "library/StorableLibraryFields.h"

#include <QHash>

#include <bit>
#include <optional>
#include <span>

namespace quillora::storablelibrary {

namespace {

// Whether two values write the same bytes. A false "no" costs only an encoding; a false "yes" would write stale
// bytes, so texts compare unit by unit (not by canonical equivalence) and numbers bit by bit (0.0 and -0.0
// write differently).
bool alike(const ScriptAppearance& a, const ScriptAppearance& b);

bool alike(const QString& a, const QString& b) {
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}
bool alike(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
bool alike(std::int64_t a, std::int64_t b) {
    return a == b;
}
bool alike(const QDateTime& a, const QDateTime& b) {
    // Equal instants write the same whole-second UTC text.
    return a == b;
}
bool alike(const QUuid& a, const QUuid& b) {
    return a == b;
}
bool alike(ScriptSyncState a, ScriptSyncState b) {
    return a == b;
}
bool alike(const JSONValue::Object& a, const JSONValue::Object& b) {
    return (a.empty() && b.empty()) || dumped(a) == dumped(b);
}

template <typename Record, typename Fields> bool alikeRecords(const Record& a, const Record& b, Fields fields) {
    bool same = true;
    fields([&](const auto&, auto member) { same = same && alike(a.*member, b.*member); });
    return same;
}

bool alike(const ScriptAppearance& a, const ScriptAppearance& b) {
    return alikeRecords(a, b, [](auto&& visit) { appearanceFields(visit); });
}

bool writtenAlike(const ScriptDocument& a, const ScriptDocument& b) {
    return alikeRecords(a, b, [](auto&& visit) { scriptFields(visit); });
}

// Finds, for each script in turn, the earlier file's script of the same id: the one after the last found, as a
// library mostly keeps its order, else by a lookup made the first time the order differs.
class EarlierScripts {
public:
    explicit EarlierScripts(const QList<ScriptDocument>& earlier)
        : m_scripts(earlier) {}

    [[nodiscard]] std::optional<qsizetype> find(const QUuid& id) {
        if (m_next < m_scripts.size() && m_scripts[m_next].id == id) {
            return m_next;
        }
        if (!m_index) {
            m_index.emplace();
            m_index->reserve(m_scripts.size());
            for (qsizetype i = m_scripts.size() - 1; i >= 0; --i) {
                m_index->insert(m_scripts[i].id, i);
            }
        }
        const auto found = m_index->constFind(id);
        return found == m_index->cend() ? std::nullopt : std::optional<qsizetype>(*found);
    }
    void foundUpTo(qsizetype end) { m_next = end; }

private:
    const QList<ScriptDocument>& m_scripts;
    qsizetype m_next = 0;
    std::optional<QHash<QUuid, qsizetype>> m_index;
};

} // namespace

void writeScripts(librarytext::PrettyWriter& out, const QList<ScriptDocument>& scripts, std::vector<ScriptSpan>* spans,
                  const EarlierLibraryFile* earlier) {
    if (earlier != nullptr && earlier->spans.size() != static_cast<std::size_t>(earlier->scripts.size())) {
        earlier = nullptr;
    }
    std::optional<EarlierScripts> earlierScripts;
    if (earlier != nullptr) {
        earlierScripts.emplace(earlier->scripts);
    }
    for (qsizetype i = 0; i < scripts.size();) {
        out.element();
        const qint64 start = out.position();
        const std::optional<qsizetype> match = earlierScripts ? earlierScripts->find(scripts[i].id) : std::nullopt;
        if (match && writtenAlike(scripts[i], earlier->scripts[*match])) {
            // The run of scripts that follow each other alike in both is one copy, the separators between them
            // included.
            const auto& earlierList = earlier->scripts;
            qsizetype end = i + 1;
            qsizetype earlierEnd = *match + 1;
            while (end < scripts.size() && earlierEnd < earlierList.size() &&
                   earlierList[earlierEnd].id == scripts[end].id &&
                   writtenAlike(scripts[end], earlierList[earlierEnd])) {
                ++end;
                ++earlierEnd;
            }
            const std::span<const ScriptSpan> run(earlier->spans.data() + *match,
                                                  static_cast<std::size_t>(earlierEnd - *match));
            out.copied(earlier->file, run);
            if (spans != nullptr) {
                for (const ScriptSpan& span : run) {
                    spans->push_back({start + span.offset - run.front().offset, span.size, span.checksum});
                }
            }
            earlierScripts->foundUpTo(earlierEnd);
            i = end;
            continue;
        }
        if (spans != nullptr) {
            out.beginSum();
            writeScript(out, scripts[i]);
            const std::uint64_t checksum = out.endSum();
            spans->push_back({start, out.position() - start, checksum});
        } else {
            writeScript(out, scripts[i]);
        }
        if (match) {
            earlierScripts->foundUpTo(*match + 1);
        }
        ++i;
    }
}

} // namespace quillora::storablelibrary
