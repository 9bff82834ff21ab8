/*
 * Holds the value types and conversions shared by the flash code: matrix and colour arithmetic,
 * blend mode names, UTF-8 to UTF-16 and back, and a file read from memory. The pieces are
 * independent and, apart from MemoryFile's position, keep no state between calls. Bad text is
 * handled in one decoder, which the widening conversion and the validity check both use, so they
 * agree on what is malformed.
 */
#include "platform/flash/FlashTypes.h"

#include "platform/flash/Hooks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace amv::flash {

// Returns false and leaves out untouched when the matrix flattens the plane, as a scale of 0 does.
// The determinant is worked out in double, since the difference of two close float products would
// lose its digits.
bool Matrix2D::Inverse(Matrix2D& out) const {
    const double det = static_cast<double>(a) * d - static_cast<double>(b) * c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) {
        return false;
    }
    const double inv = 1.0 / det;
    Matrix2D m;
    m.a = static_cast<float>(d * inv);
    m.b = static_cast<float>(-b * inv);
    m.c = static_cast<float>(-c * inv);
    m.d = static_cast<float>(a * inv);
    // The inverse shift is the old one sent through the inverted 2x2 part, so m.a to m.d must be
    // ready first. Scale 2 with tx 10 gives scale 0.5 with tx -5.
    m.tx = static_cast<float>(-(m.a * tx + m.b * ty));
    m.ty = static_cast<float>(-(m.c * tx + m.d * ty));
    // Written last, so out may be this very matrix.
    out = m;
    return true;
}

// This transform comes first and o second, so the order matters. Times 0.5 plus 10, then times 2
// plus 5, becomes times 1 plus 25: 100 gives 125 either way. Nothing is clamped here, so the
// result can differ from two Apply calls, which clamp and round in between.
ColorTransform ColorTransform::Then(const ColorTransform& o) const {
    ColorTransform r;
    r.rMul = rMul * o.rMul;
    r.gMul = gMul * o.gMul;
    r.bMul = bMul * o.bMul;
    r.aMul = aMul * o.aMul;
    r.rAdd = rAdd * o.rMul + o.rAdd;
    r.gAdd = gAdd * o.gMul + o.gAdd;
    r.bAdd = bAdd * o.bMul + o.bAdd;
    r.aAdd = aAdd * o.aMul + o.aAdd;
    return r;
}

namespace {
uint32_t Channel(uint32_t v, float mul, float add) {
    const float f = static_cast<float>(v) * mul + add;
    // Written as a negation so that NaN also ends up as 0; converting it to an integer would be
    // undefined.
    if (!(f > 0.0f)) {
        return 0;
    }
    return f >= 255.0f ? 255u : static_cast<uint32_t>(f + 0.5f);
}
} // namespace

// Each channel is at most 255 after Channel, so the shifted bytes cannot run into each other. The
// add terms are on the 0 to 255 scale.
uint32_t ColorTransform::Apply(uint32_t argb) const {
    return Channel(argb >> 24, aMul, aAdd) << 24 | Channel((argb >> 16) & 0xffu, rMul, rAdd) << 16 |
           Channel((argb >> 8) & 0xffu, gMul, gAdd) << 8 | Channel(argb & 0xffu, bMul, bAdd);
}

namespace {
// The index is the BlendMode value, so the order must follow the enum. A count larger than the
// list would leave null entries, which the string comparison below cannot take.
const char* const kBlendNames[kBlendModeCount] = {
    "none", "normal",   "layer",  "multiply", "screen", "lighten", "darken",   "difference",
    "add",  "subtract", "invert", "alpha",    "erase",  "overlay", "hardlight"};
}

bool BlendModeFromName(const std::string& name, BlendMode& out) {
    for (int i = 0; i < kBlendModeCount; ++i) {
        if (name == kBlendNames[i]) {
            out = static_cast<BlendMode>(i);
            return true;
        }
    }
    // Numbers are accepted too: "8" gives the same mode as "add". Two digits at most keep atoi far
    // from overflow.
    if (!name.empty() && name.size() <= 2 &&
        std::all_of(name.begin(), name.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        const int n = std::atoi(name.c_str());
        if (n < kBlendModeCount) {
            out = static_cast<BlendMode>(n);
            return true;
        }
    }
    return false;
}

const char* BlendModeName(BlendMode mode) {
    const auto i = static_cast<int>(mode);
    return i < kBlendModeCount ? kBlendNames[i] : "normal";
}

namespace {
// The code point at text[i], advancing i; -1 for an invalid sequence (i moves by one).
int32_t DecodeUtf8(const std::string& text, size_t& i) {
    const auto b0 = static_cast<uint8_t>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    int32_t cp = 0;
    if ((b0 & 0xe0) == 0xc0) {
        len = 2;
        cp = b0 & 0x1f;
    } else if ((b0 & 0xf0) == 0xe0) {
        len = 3;
        cp = b0 & 0x0f;
    } else if ((b0 & 0xf8) == 0xf0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        ++i;
        return -1;
    }
    // Checked before the continuation bytes are read. Every failure skips one byte only, so a good
    // character after a broken lead survives: E2 41 gives -1, then 'A'.
    if (i + static_cast<size_t>(len) > text.size()) {
        ++i;
        return -1;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
        if ((b & 0xc0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (b & 0x3f);
    }
    // Smallest code point allowed for each length, which rejects overlong forms: C0 80 decodes to
    // 0, below 0x80. Surrogate values are refused as well.
    static const int32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
        ++i;
        return -1;
    }
    i += static_cast<size_t>(len);
    return cp;
}
} // namespace

std::u16string Utf8ToWide(const std::string& text) {
    std::u16string out;
    // Enough for any input: no byte yields more than one UTF-16 unit, and four-byte sequences
    // yield two.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        int32_t cp = DecodeUtf8(text, i);
        if (cp < 0) {
            cp = 0xfffd;
        }
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, giving D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string WideToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        // Joins a high surrogate with the low one after it; the size test guards a high one at the
        // very end. Either half alone becomes U+FFFD below.
        if (cp >= 0xd800 && cp <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 &&
            text[i + 1] <= 0xdfff) {
            cp = 0x10000 + ((cp - 0xd800) << 10) + (text[i + 1] - 0xdc00u);
            ++i;
        } else if (cp >= 0xd800 && cp <= 0xdfff) {
            cp = 0xfffd;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        }
    }
    return out;
}

// Empty text is valid.
bool IsValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        if (DecodeUtf8(text, i) < 0) {
            return false;
        }
    }
    return true;
}

// Returns the bytes copied, which may be fewer than asked: at position 8 of 10, a request for 4
// gives 2. At the end it gives 0; -1 is kept for bad arguments.
int32_t MemoryFile::Read(void* buffer, int32_t count) {
    if (count < 0 || buffer == nullptr) {
        return -1;
    }
    const int64_t left = static_cast<int64_t>(m_bytes.size()) - m_position;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, std::max<int64_t>(left, 0)));
    if (n > 0) {
        std::memcpy(buffer, m_bytes.data() + m_position, static_cast<size_t>(n));
        m_position += n;
    }
    return n;
}

// Origins 0, 1 and 2 count from the start, the current position and the end, as in fseek. A
// refused seek leaves the position alone.
bool MemoryFile::Seek(int64_t offset, int origin) {
    int64_t base = 0;
    if (origin == 1) {
        base = m_position;
    } else if (origin == 2) {
        base = static_cast<int64_t>(m_bytes.size());
    } else if (origin != 0) {
        return false;
    }
    const int64_t to = base + offset;
    // The end itself is allowed, and a Read there returns 0. Refusing anything outside keeps
    // m_position a valid offset for Read's copy.
    if (to < 0 || to > static_cast<int64_t>(m_bytes.size())) {
        return false;
    }
    m_position = to;
    return true;
}

} // namespace amv::flash
