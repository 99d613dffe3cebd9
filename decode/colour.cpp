#include "decode/colour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <lcms2.h>

namespace qw {

namespace {
constexpr int kBlock = 256; // pixels converted a stage at a time
} // namespace

// The conversion of an RGB profile of curves and colorants to sRGB, done as Little CMS does it
// but with tables a loop can run through quickly: each stored level to linear light through the
// profile's curve, the 3 x 3 matrix to linear sRGB, and linear sRGB to a stored level through a
// table fine enough (16384 steps, a fifth of a level where sRGB's curve is steepest) to stay
// within a level of Little CMS. Every number comes from Little CMS reading the two profiles.
struct ColourConverter::Shaper {
    static constexpr int kSteps = 16384;            // of the table from linear light to sRGB levels
    std::array<std::array<float, 256>, 3> toLinear; // red, green, blue
    // Linear source red, green, blue to linear sRGB red, green, blue, scaled to table steps.
    std::array<std::array<float, 3>, 3> matrix;
    std::array<uchar, kSteps> toStored;
    float top = kSteps - 1; // the last step

    static std::unique_ptr<Shaper> forProfile(cmsHPROFILE profile, cmsHPROFILE srgb);
    template <int Bytes> void convert(const uchar* in, uchar* out, qsizetype pixels) const;
};

// A copy for AVX2 beside the baseline one, picked when the program loads; it needs x86-64 and
// the ELF loader's indirect functions, so elsewhere the one baseline copy is built.
#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))
#define VECTOR_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define VECTOR_CLONES
#endif

// Linear source colours to steps of the sRGB table. On its own, as a plain loop of fixed length
// over arrays, so that the compiler makes vector instructions of it; `top` comes as an argument
// because, as a constant folded into the loops around it, its clipping would become branches.
VECTOR_CLONES static void toSteps(const std::array<std::array<float, 3>, 3>& matrix, float top,
                                  const float* __restrict r, const float* __restrict g,
                                  const float* __restrict b, int* __restrict ri, int* __restrict gi,
                                  int* __restrict bi) {
    const float m00 = matrix[0][0], m01 = matrix[0][1], m02 = matrix[0][2];
    const float m10 = matrix[1][0], m11 = matrix[1][1], m12 = matrix[1][2];
    const float m20 = matrix[2][0], m21 = matrix[2][1], m22 = matrix[2][2];
    for (int i = 0; i < kBlock; ++i) {
        const float red = m00 * r[i] + m01 * g[i] + m02 * b[i];
        const float green = m10 * r[i] + m11 * g[i] + m12 * b[i];
        const float blue = m20 * r[i] + m21 * g[i] + m22 * b[i];
        // Colours outside sRGB clip, as Little CMS clips them.
        ri[i] = int(std::min(std::max(red, 0.0f), top) + 0.5f);
        gi[i] = int(std::min(std::max(green, 0.0f), top) + 0.5f);
        bi[i] = int(std::min(std::max(blue, 0.0f), top) + 0.5f);
    }
}

template <int Bytes>
void ColourConverter::Shaper::convert(const uchar* in, uchar* out, qsizetype pixels) const {
    // In blocks of a fixed size, the matrix a vector loop over the whole block; only the table
    // look-ups go one pixel at a time. The end of a short last block is zero and unused.
    alignas(16) float r[kBlock], g[kBlock], b[kBlock];
    alignas(16) int ri[kBlock], gi[kBlock], bi[kBlock];
    uchar alpha[kBlock];
    for (qsizetype done = 0; done < pixels; done += kBlock) {
        const int n = int(std::min<qsizetype>(kBlock, pixels - done));
        const uchar* src = in + done * Bytes;
        for (int i = 0; i < n; ++i) {
            b[i] = toLinear[2][src[i * Bytes]];
            g[i] = toLinear[1][src[i * Bytes + 1]];
            r[i] = toLinear[0][src[i * Bytes + 2]];
            if constexpr (Bytes == 4)
                alpha[i] = src[i * Bytes + 3];
        }
        for (int i = n; i < kBlock; ++i)
            r[i] = g[i] = b[i] = 0.0f;
        toSteps(matrix, top, r, g, b, ri, gi, bi);
        uchar* dst = out + done * Bytes;
        for (int i = 0; i < n; ++i) {
            dst[i * Bytes] = toStored[size_t(bi[i])];
            dst[i * Bytes + 1] = toStored[size_t(gi[i])];
            dst[i * Bytes + 2] = toStored[size_t(ri[i])];
            if constexpr (Bytes == 4)
                dst[i * Bytes + 3] = alpha[i];
        }
    }
}

namespace {

cmsUInt32Number formatOf(ColourConverter::Layout layout) {
    switch (layout) {
    case ColourConverter::Layout::Bgr:
        return TYPE_BGR_8;
    case ColourConverter::Layout::Bgra:
        return TYPE_BGRA_8;
    case ColourConverter::Layout::Cmyk:
        return TYPE_CMYK_8;
    case ColourConverter::Layout::InvertedCmyk:
        return TYPE_CMYK_8_REV;
    }
    return TYPE_BGR_8;
}

cmsUInt32Number outputFormatOf(ColourConverter::Layout layout) {
    return layout == ColourConverter::Layout::Bgra ? TYPE_BGRA_8 : TYPE_BGR_8;
}

// The transfer curves of H.273 that photos use; the rest (HDR curves among them) fall back to
// sRGB's, which is what an SDR viewer shows for them too.
cmsToneCurve* curveFor(int transfer) {
    switch (transfer) {
    case 1: // BT.709, and the same curve under other names
    case 6:
    case 14:
    case 15: {
        const cmsFloat64Number bt709[5] = {1.0 / 0.45, 1.0 / 1.099, 0.099 / 1.099, 1.0 / 4.5,
                                           0.081};
        return cmsBuildParametricToneCurve(nullptr, 4, bt709);
    }
    case 4:
        return cmsBuildGamma(nullptr, 2.2);
    case 5:
        return cmsBuildGamma(nullptr, 2.8);
    case 8:
        return cmsBuildGamma(nullptr, 1.0);
    default: {
        const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        return cmsBuildParametricToneCurve(nullptr, 4, srgb);
    }
    }
}

// The colorants of a profile as a matrix from linear red, green, blue to XYZ (D50), or false.
bool colorantsOf(cmsHPROFILE profile, double m[3][3]) {
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                     cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[c]));
        if (!xyz)
            return false;
        m[0][c] = xyz->X;
        m[1][c] = xyz->Y;
        m[2][c] = xyz->Z;
    }
    return true;
}

bool invert(const double m[3][3], double inverse[3][3]) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!std::isfinite(det) || std::abs(det) < 1e-9)
        return false;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The cofactor of (c, r), transposed into place.
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inverse[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    }
    return true;
}

bool blackIsZero(const cmsCIEXYZ& black) {
    return std::abs(black.X) < 1e-4 && std::abs(black.Y) < 1e-4 && std::abs(black.Z) < 1e-4;
}

} // namespace

// Null unless `profile` is an RGB one of curves and colorants whose conversion to sRGB the
// shaper gives as Little CMS does. Black point compensation changes nothing then: both blacks are
// zero, which is checked rather than assumed.
std::unique_ptr<ColourConverter::Shaper> ColourConverter::Shaper::forProfile(cmsHPROFILE profile,
                                                                             cmsHPROFILE srgb) {
    if (cmsGetColorSpace(profile) != cmsSigRgbData || cmsGetPCS(profile) != cmsSigXYZData ||
        !cmsIsMatrixShaper(profile) || !cmsIsMatrixShaper(srgb))
        return nullptr;
    cmsCIEXYZ black;
    if (!cmsDetectBlackPoint(&black, profile, INTENT_RELATIVE_COLORIMETRIC, 0) ||
        !blackIsZero(black) ||
        !cmsDetectDestinationBlackPoint(&black, srgb, INTENT_RELATIVE_COLORIMETRIC, 0) ||
        !blackIsZero(black))
        return nullptr;
    double toXyz[3][3], srgbToXyz[3][3], fromXyz[3][3];
    if (!colorantsOf(profile, toXyz) || !colorantsOf(srgb, srgbToXyz) ||
        !invert(srgbToXyz, fromXyz))
        return nullptr;

    auto shaper = std::make_unique<Shaper>();
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[c]));
        if (!curve)
            return nullptr;
        for (int level = 0; level < 256; ++level) {
            // Checked, as a step index made of a NaN would fall outside the table.
            const float linear = cmsEvalToneCurveFloat(curve, float(level) / 255.0f);
            if (!std::isfinite(linear))
                return nullptr;
            shaper->toLinear[c][level] = std::clamp(linear, 0.0f, 1.0f);
        }
    }
    const double top = kSteps - 1;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += fromXyz[r][k] * toXyz[k][c];
            if (!std::isfinite(sum))
                return nullptr;
            shaper->matrix[r][c] = float(sum * top);
        }
    }
    // sRGB's three curves are one and the same.
    const auto* srgbCurve = static_cast<const cmsToneCurve*>(cmsReadTag(srgb, cmsSigRedTRCTag));
    if (!srgbCurve)
        return nullptr;
    cmsToneCurve* encode = cmsReverseToneCurve(srgbCurve);
    if (!encode)
        return nullptr;
    for (int step = 0; step < kSteps; ++step) {
        const float stored = cmsEvalToneCurveFloat(encode, float(step / top)) * 255.0f;
        shaper->toStored[size_t(step)] = uchar(std::clamp(std::lround(stored), 0L, 255L));
    }
    cmsFreeToneCurve(encode);
    return shaper;
}

ColourConverter::ColourConverter(void* transform, std::unique_ptr<Shaper> shaper, Layout layout)
    : m_transform(transform)
    , m_shaper(std::move(shaper))
    , m_layout(layout) {
}

std::unique_ptr<ColourConverter> ColourConverter::toSrgb(void* profile, Layout in) {
    if (!profile)
        return nullptr;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (in == Layout::Bgr || in == Layout::Bgra) {
        if (auto shaper = Shaper::forProfile(profile, srgb)) {
            cmsCloseProfile(srgb);
            cmsCloseProfile(profile);
            return std::unique_ptr<ColourConverter>(
                new ColourConverter(nullptr, std::move(shaper), in));
        }
    }
    // Relative colorimetric: the profiles photos carry (Display P3, Adobe RGB) are matrices and
    // curves with no perceptual tables, so perceptual would come to the same; it keeps every
    // colour sRGB can show exactly where it is and clips only those it cannot. Black point
    // compensation keeps the shadows of CMYK profiles, whose black is not zero, from clogging.
    // Alpha is copied through untouched.
    cmsHTRANSFORM transform = cmsCreateTransform(
        profile, formatOf(in), srgb, outputFormatOf(in), INTENT_RELATIVE_COLORIMETRIC,
        cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_COPY_ALPHA);
    cmsCloseProfile(srgb);
    cmsCloseProfile(profile);
    if (!transform)
        return nullptr;
    return std::unique_ptr<ColourConverter>(new ColourConverter(transform, nullptr, in));
}

std::unique_ptr<ColourConverter> ColourConverter::fromIcc(QByteArrayView icc, Layout in) {
    if (icc.isEmpty())
        return nullptr;
    return toSrgb(cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())), in);
}

std::unique_ptr<ColourConverter> ColourConverter::fromPrimaries(const Primaries& p, int transfer,
                                                                Layout in) {
    const cmsCIExyY white = {p.whiteX, p.whiteY, 1.0};
    const cmsCIExyYTRIPLE primaries = {
        {p.redX, p.redY, 1.0}, {p.greenX, p.greenY, 1.0}, {p.blueX, p.blueY, 1.0}};
    cmsToneCurve* curve = curveFor(transfer);
    if (!curve)
        return nullptr;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return toSrgb(profile, in);
}

ColourConverter::~ColourConverter() {
    if (m_transform)
        cmsDeleteTransform(m_transform);
}

void ColourConverter::convert(const uchar* in, uchar* out, qsizetype pixels) const {
    if (!m_shaper)
        cmsDoTransform(m_transform, in, out, cmsUInt32Number(pixels));
    else if (m_layout == Layout::Bgra)
        m_shaper->convert<4>(in, out, pixels);
    else
        m_shaper->convert<3>(in, out, pixels);
}

} // namespace qw
