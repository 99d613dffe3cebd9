#include "join/colour.h"

#include <lcms2.h>

namespace qw {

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

} // namespace

std::unique_ptr<ColourConverter> ColourConverter::toSrgb(void* profile, Layout in) {
    if (!profile)
        return nullptr;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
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
    return std::unique_ptr<ColourConverter>(new ColourConverter(transform, in));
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
    cmsDeleteTransform(m_transform);
}

void ColourConverter::convert(const uchar* in, uchar* out, qsizetype pixels) const {
    cmsDoTransform(m_transform, in, out, cmsUInt32Number(pixels));
}

} // namespace qw
