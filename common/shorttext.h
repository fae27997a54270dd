// A short UTF-8 string kept inline in a fixed-size buffer.
//
// Trace and error rows are copied by the hundred thousand a second into stores
// that are allocated once; keeping their display texts inline makes a row a
// plain block of bytes that is copied without touching the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

// N is the buffer size including the terminating NUL; at most N - 1 bytes are
// kept. A longer text is cut at the last whole UTF-8 character that fits.
template <std::size_t N>
class ShortText {
    static_assert(N >= 2 && N <= 256, "ShortText keeps its length in one byte");

public:
    ShortText() noexcept = default;
    explicit ShortText(std::string_view text) noexcept { assign(text); }
    explicit ShortText(const char* text) noexcept { assign(text ? std::string_view(text) : std::string_view()); }

    ShortText& operator=(std::string_view text) noexcept
    {
        assign(text);
        return *this;
    }
    ShortText& operator=(const char* text) noexcept
    {
        assign(text ? std::string_view(text) : std::string_view());
        return *this;
    }

    void assign(std::string_view text) noexcept
    {
        std::size_t n = text.size();
        if (n > capacity()) {
            n = capacity();
            // Step back over continuation bytes so no character is split.
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
                --n;
        }
        std::memcpy(buf_, text.data(), n);
        buf_[n] = '\0';
        len_ = static_cast<uint8_t>(n);
    }

    void clear() noexcept
    {
        buf_[0] = '\0';
        len_ = 0;
    }

    // Writable buffer for formatters that fill the text in place; call
    // set_size() afterwards with the number of bytes written.
    char* data() noexcept { return buf_; }
    void set_size(std::size_t n) noexcept
    {
        if (n > capacity())
            n = capacity();
        buf_[n] = '\0';
        len_ = static_cast<uint8_t>(n);
    }

    const char* c_str() const noexcept { return buf_; }
    std::size_t size() const noexcept { return len_; }
    bool empty() const noexcept { return len_ == 0; }
    std::string_view view() const noexcept { return std::string_view(buf_, len_); }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(buf_, len_); }

    static constexpr std::size_t capacity() noexcept { return N - 1; }

    friend bool operator==(const ShortText& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const ShortText& a, const char* b) noexcept { return a.view() == std::string_view(b); }
    friend bool operator==(const ShortText& a, const ShortText& b) noexcept { return a.view() == b.view(); }
    friend std::ostream& operator<<(std::ostream& os, const ShortText& t) { return os << t.view(); }

private:
    char buf_[N]{};
    uint8_t len_ = 0;
};
