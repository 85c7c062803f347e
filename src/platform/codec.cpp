/*
 * Converts text between GBK, UTF-8 and UTF-16, with UTF-16 in the middle: GBK goes through
 * per-thread iconv descriptors, while UTF-8 is decoded and encoded by hand. Each direction has a
 * worker that takes a strict flag and returns false on failure. Strictly turns that failure into
 * nullopt and Leniently into an empty result, and each public function pairs a worker with one of
 * them. GBK work copies the ASCII head directly and hands only the rest to iconv.
 */
#include "platform/codec.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavlok::codec {
namespace {

static_assert(std::endian::native == std::endian::little, "UTF-16LE is handed to iconv in host byte order");

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// The ASCII head of a text converts unit for unit; most of the game's files are ASCII from end to end. Both
// return how much they converted: all of the input, or up to its first non-ASCII character.
size_t WidenAsciiPrefix(std::string_view in, char16_t* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // A block of sixteen bytes is checked at once: a set top bit in any byte makes movemask
        // nonzero, and that block is left to the byte loop below, which stops exactly at that
        // byte.
        if (_mm_movemask_epi8(v)) break;
        // Interleaving with zero bytes widens each byte to a little-endian 16-bit unit, with the
        // low half of the block first.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    // Converts the tail shorter than a block, or the block that held a non-ASCII byte, up to its
    // first such byte.
    for (; i < n && p[i] < 0x80; ++i) out[i] = p[i];
    return i;
}

size_t NarrowAsciiPrefix(std::u16string_view in, char* out) {
    const char16_t* p = in.data();
    const size_t n = in.size();
    size_t i = 0;
#if defined(__SSE2__)
    // 0xFF80 keeps every bit that would make a unit 0x80 or more; a block passes only when all
    // eight lanes of (a|b) masked by it are zero, so the 0xFFFF check covers both halves.
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8));
        __m128i any = _mm_and_si128(_mm_or_si128(a, b), high);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, zero)) != 0xFFFF) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    }
#endif
    for (; i < n && p[i] < 0x80; ++i) out[i] = static_cast<char>(p[i]);
    return i;
}

bool IsGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool IsGbkTrail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE); }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// One iconv descriptor per direction and thread: a descriptor carries shift state and must not be shared.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (ok()) iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

iconv_t GbkDecoder() {
    // Created on the first use in each thread and closed when that thread ends.
    thread_local IconvHandle handle("UTF-16LE", "CP936");
    return handle.ok() ? handle.get() : nullptr;
}

iconv_t GbkEncoder() {
    thread_local IconvHandle handle("CP936", "UTF-16LE");
    return handle.ok() ? handle.get() : nullptr;
}

bool DecodeGbk(std::string_view in, std::u16string& out, bool strict) {
    // Every GBK character (one or two bytes) and every substitute yields one UTF-16 unit.
    out.resize(in.size());
    const size_t head = WidenAsciiPrefix(in, out.data());
    if (head == in.size()) return true;
    iconv_t cd = GbkDecoder();
    if (!cd) return false;
    // Resets the thread's descriptor, which an earlier call may have left mid-sequence after a
    // failure.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);

    char* inPtr = const_cast<char*>(in.data()) + head;
    size_t inLeft = in.size() - head;
    char* outStart = reinterpret_cast<char*>(out.data());
    char* outPtr = outStart + head * sizeof(char16_t);
    size_t outLeft = (out.size() - head) * sizeof(char16_t);

    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
        // EILSEQ is an invalid or unmappable sequence and EINVAL an incomplete one at the end; any
        // other errno fails the call in either mode.
        if (errno != EILSEQ && errno != EINVAL) return false;
        if (strict) return false;
        // iconv stops at the bad input without consuming it, so inPtr points at it; the reset
        // clears any partial state before the loop resumes past the substitute.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // A well-formed pair that has no Unicode mapping is one bad character; otherwise one bad byte.
        auto b0 = static_cast<unsigned char>(inPtr[0]);
        size_t skip = (inLeft >= 2 && IsGbkLead(b0) && IsGbkTrail(static_cast<unsigned char>(inPtr[1]))) ? 2 : 1;
        if (outLeft < sizeof(char16_t)) return false;  // cannot happen: output is sized per input byte
        char16_t sub = kReplacementChar;
        std::memcpy(outPtr, &sub, sizeof sub);
        outPtr += sizeof sub;
        outLeft -= sizeof sub;
        // For example, input bytes 0x81 0x20: 0x20 is no trail byte, so only 0x81 is skipped and
        // the blank is converted on the next round.
        inPtr += skip;
        inLeft -= skip;
    }
    // Shrinks to the units written: "A" plus one two-byte character is 3 bytes, sized to 3 units,
    // and ends as 2.
    out.resize(static_cast<size_t>(outPtr - outStart) / sizeof(char16_t));
    return true;
}

bool EncodeGbk(std::u16string_view in, std::string& out, bool strict) {
    // No CP936 character takes more than two bytes.
    out.resize(in.size() * 2);
    const size_t head = NarrowAsciiPrefix(in, out.data());
    if (head == in.size()) {
        // All ASCII: cuts the doubled buffer back to one byte per unit.
        out.resize(head);
        return true;
    }
    iconv_t cd = GbkEncoder();
    if (!cd) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);

    char* inPtr = reinterpret_cast<char*>(const_cast<char16_t*>(in.data() + head));
    size_t inLeft = (in.size() - head) * sizeof(char16_t);
    char* outStart = out.data();
    // ASCII units take one byte each, so the output offset after the head is head bytes, not twice
    // that.
    char* outPtr = outStart + head;
    size_t outLeft = out.size() - head;

    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno != EILSEQ && errno != EINVAL) return false;
        if (strict) return false;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char16_t unit;
        std::memcpy(&unit, inPtr, sizeof unit);
        size_t skip = sizeof(char16_t);
        // A high surrogate followed by a low one is a single character and gets a single '?', so
        // four bytes are skipped instead of two.
        if (IsHighSurrogate(unit) && inLeft >= 2 * sizeof(char16_t)) {
            char16_t next;
            std::memcpy(&next, inPtr + sizeof(char16_t), sizeof next);
            if (IsLowSurrogate(next)) skip *= 2;
        }
        if (outLeft < 1) return false;  // cannot happen: output is sized two bytes per unit
        *outPtr++ = kGbkSubstitute;
        --outLeft;
        inPtr += skip;
        inLeft -= skip;
    }
    // Trims to the bytes written: two ASCII units and one unmappable unit give 3 bytes of a 6-byte
    // buffer.
    out.resize(static_cast<size_t>(outPtr - outStart));
    return true;
}

// Below 0x10000 a code point is one unit, else a surrogate pair; 0x1F600 becomes 0xF600 after the
// subtraction, giving 0xD83D and 0xDE00.
void AppendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// One substitute per bad sequence: a lead byte and the continuation bytes that belong to it. CESU-8 (what
// script engines give) writes a character beyond the BMP as two encoded surrogates; with `surrogates` each
// is kept as its unit, so a pair comes out as the one character.
bool DecodeUtf8(std::string_view in, std::u16string& out, bool strict, bool surrogates = false) {
    out.clear();
    out.reserve(in.size());
    size_t i = 0;
    const size_t n = in.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // need is the count of continuation bytes and min the smallest code point that length may
        // carry, so an overlong form such as C0 80 (which yields 0) is rejected.
        int need = 0;
        char32_t cp = 0;
        char32_t min = 0;
        bool leadOk = true;
        if (b >= 0xC0 && b <= 0xDF) {
            need = 1, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF7) {
            need = 3, cp = b & 0x07, min = 0x10000;
        } else {
            leadOk = false;  // a stray continuation byte, or F8..FF
        }
        size_t j = 1;
        if (leadOk) {
            // Stops early at the end of input or at the first byte that is not a continuation,
            // leaving j at the number of bytes taken.
            while (j <= static_cast<size_t>(need) && i + j < n &&
                   (static_cast<unsigned char>(in[i + j]) & 0xC0) == 0x80) {
                cp = (cp << 6) | (static_cast<unsigned char>(in[i + j]) & 0x3F);
                ++j;
            }
        }
        // Without surrogates, D800..DFFF are refused. E4 B8 followed by 'A' stops with j = 2
        // against need + 1 = 3, so the two bytes give one U+FFFD and 'A' is read next.
        bool good = leadOk && j == static_cast<size_t>(need) + 1 && cp >= min && cp <= 0x10FFFF &&
                    (surrogates || !(cp >= 0xD800 && cp <= 0xDFFF));
        if (good) {
            AppendCodePoint(out, cp);
        } else {
            if (strict) return false;
            out.push_back(kReplacementChar);
        }
        // Advances past the lead and the continuation bytes actually taken, so each stray
        // continuation byte costs one substitute.
        i += j;
    }
    return true;
}

bool EncodeUtf8(std::u16string_view in, std::string& out, bool strict) {
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        // A valid pair is joined: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (IsHighSurrogate(in[i]) && i + 1 < in.size() && IsLowSurrogate(in[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(in[i]) || IsLowSurrogate(in[i])) {
            if (strict) return false;
            cp = kReplacementChar;
        }
        // Bytes per code point by range; U+4E2D (below 0x10000) becomes E4 B8 AD.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

template <typename Out, typename In, typename Fn>
std::optional<Out> Strictly(In in, Fn fn) {
    Out out;
    if (!fn(in, out, true)) return std::nullopt;
    return out;
}

// Only the GBK workers can report failure in lenient mode; a failure then leaves an empty result
// rather than a partial one.
template <typename Out, typename In, typename Fn>
Out Leniently(In in, Fn fn) {
    Out out;
    if (!fn(in, out, false)) out.clear();
    return out;
}

}  // namespace

std::u16string GbkToUtf16(std::string_view gbk) { return Leniently<std::u16string>(gbk, DecodeGbk); }
std::u16string Utf8ToUtf16(std::string_view utf8) {
    // The lambda fixes DecodeUtf8's surrogates flag at false, so the worker fits the
    // three-argument call.
    return Leniently<std::u16string>(utf8, [](std::string_view in, std::u16string& out, bool strict) {
        return DecodeUtf8(in, out, strict);
    });
}

std::u16string Cesu8ToUtf16(std::string_view cesu8) {
    std::u16string out;
    // Lenient, with encoded surrogates kept as units: ED A0 BD ED B8 80 gives D83D DE00.
    DecodeUtf8(cesu8, out, false, true);
    return out;
}
Text Utf16ToGbk(std::u16string_view text) { return Leniently<std::string>(text, EncodeGbk); }
std::string Utf16ToUtf8(std::u16string_view text) { return Leniently<std::string>(text, EncodeUtf8); }

std::string GbkToUtf8(std::string_view gbk) {
    // Pure ASCII is the same bytes in both encodings; other text goes through UTF-16.
    if (IsAscii(gbk)) return std::string(gbk);
    return Utf16ToUtf8(GbkToUtf16(gbk));
}

Text Utf8ToGbk(std::string_view utf8) {
    if (IsAscii(utf8)) return Text(utf8);
    return Utf16ToGbk(Utf8ToUtf16(utf8));
}

std::optional<std::u16string> GbkToUtf16Strict(std::string_view gbk) {
    return Strictly<std::u16string>(gbk, DecodeGbk);
}
std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view utf8) {
    return Strictly<std::u16string>(utf8, [](std::string_view in, std::u16string& out, bool strict) {
        return DecodeUtf8(in, out, strict);
    });
}
std::optional<Text> Utf16ToGbkStrict(std::u16string_view text) { return Strictly<std::string>(text, EncodeGbk); }
std::optional<std::string> Utf16ToUtf8Strict(std::u16string_view text) {
    return Strictly<std::string>(text, EncodeUtf8);
}

std::optional<std::string> GbkToUtf8Strict(std::string_view gbk) {
    if (IsAscii(gbk)) return std::string(gbk);
    auto wide = GbkToUtf16Strict(gbk);
    if (!wide) return std::nullopt;
    return Utf16ToUtf8Strict(*wide);
}

std::optional<Text> Utf8ToGbkStrict(std::string_view utf8) {
    if (IsAscii(utf8)) return Text(utf8);
    auto wide = Utf8ToUtf16Strict(utf8);
    if (!wide) return std::nullopt;
    return Utf16ToGbkStrict(*wide);
}

}  // namespace tavlok::codec
