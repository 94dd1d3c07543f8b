/*
 * Runs a streaming Brotli decoder over a buffer in memory, moving input and output through windows
 * of 4096 bytes. The output collects in a string that is returned only when the stream ends
 * exactly where the input does.
 */
#include "assets/brotli.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace tessaryn::assets {

namespace {

constexpr std::size_t window_size = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(compressed.size());
    std::array<std::uint8_t, window_size> window;
    // Counts the bytes handed to the decoder, not those it has used; available_in holds the
    // difference.
    std::size_t consumed = 0;

    // Each window of input is handed over whole; the decoder keeps what it cannot use yet.
    const std::uint8_t* next_in = nullptr;
    std::size_t available_in = 0;
    while (true) {
        // The next window waits until the decoder has used up the last one, so no unread bytes are
        // skipped. An input of 10000 bytes goes in as 4096, 4096 and 1808.
        if (available_in == 0 && consumed < compressed.size()) {
            available_in = std::min(window_size, compressed.size() - consumed);
            next_in = compressed.data() + consumed;
            consumed += available_in;
        }
        std::uint8_t* next_out = window.data();
        std::size_t available_out = window.size();
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Output is kept before the result is examined, because the call that reports success can
        // also have written the last bytes.
        out.append(reinterpret_cast<const char*>(window.data()), window.size() - available_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Bytes after the end of the stream mean the body is not what the build stored.
                if (available_in != 0 || consumed != compressed.size()) {
                    return std::nullopt;
                }
                return out;
            // The window is emptied by the append above, so another round gives the decoder room
            // again, even with no input left.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                if (consumed == compressed.size()) {
                    return std::nullopt;  // truncated
                }
                break;
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
}

}  // namespace tessaryn::assets
