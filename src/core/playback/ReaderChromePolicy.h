#pragma once

namespace quillora {

// Whether the reader shows its controls: they hide only while playing, untouched, with the voice in order.
class ReaderChromePolicy {
public:
    ReaderChromePolicy() = delete;

    [[nodiscard]] static constexpr bool isVisible(bool isPlaying, bool pointerActive, bool isAdjusting,
                                                  bool voiceNeedsAttention) {
        return !isPlaying || pointerActive || isAdjusting || voiceNeedsAttention;
    }
};

} // namespace quillora
