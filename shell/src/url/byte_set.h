// A set of bytes for scanning URL text (internal to the url component).
#pragma once

#include <cstddef>
#include <string_view>

namespace tessaryn::url::detail {

class ByteSet {
  public:
    constexpr explicit ByteSet(std::string_view bytes) {
        for (char c : bytes) {
            add(static_cast<unsigned char>(c));
        }
    }
    constexpr ByteSet& add_range(unsigned char first, unsigned char last) {
        for (unsigned b = first; b <= last; ++b) {
            add(static_cast<unsigned char>(b));
        }
        return *this;
    }

    constexpr bool contains(char c) const { return m_members[static_cast<unsigned char>(c)]; }

    // The index of the first byte of `text` at or after `from` that is in the set, or
    // text.size() when there is none. Unlike find_first_of, one table look-up per byte.
    constexpr std::size_t find_in(std::string_view text, std::size_t from = 0) const {
        for (std::size_t i = from; i < text.size(); ++i) {
            if (contains(text[i])) {
                return i;
            }
        }
        return text.size();
    }

  private:
    constexpr void add(unsigned char b) { m_members[b] = true; }

    bool m_members[256] = {};
};

}  // namespace tessaryn::url::detail
