#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <memory>

namespace qw {

// Turns one picture's colours into sRGB through the profile it carries, a row at a time, so that
// tagged photos (Display P3 from phones, Adobe RGB from cameras) look as a viewer shows them next
// to untagged ones. Pictures without a profile never get a converter and pass unchanged.
class ColourConverter {
public:
    // How the pixels handed to convert() are laid out in memory.
    enum class Layout {
        Bgr,          // 3 bytes: blue, green, red
        Bgra,         // 4 bytes: blue, green, red, alpha (alpha copied as it is)
        Cmyk,         // 4 bytes, 255 = full ink
        InvertedCmyk, // 4 bytes, 0 = full ink, as Adobe's software writes CMYK JPEGs
    };

    // Null when the profile cannot be used for pixels of this layout (damaged, or made for
    // another colour space): the picture is then decoded as if it carried none.
    static std::unique_ptr<ColourConverter> fromIcc(QByteArrayView icc, Layout in);

    // A profile described by chromaticities and a transfer curve, as HEIF's nclx box gives it.
    // `transfer` is the ITU-T H.273 code; codes with no curve of their own take sRGB's.
    struct Primaries {
        double redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY;
    };
    static std::unique_ptr<ColourConverter> fromPrimaries(const Primaries& primaries, int transfer,
                                                          Layout in);

    ~ColourConverter();
    ColourConverter(const ColourConverter&) = delete;
    ColourConverter& operator=(const ColourConverter&) = delete;

    // Converts `pixels` pixels from `in` (of the layout given at creation) to `out`: BGR, or
    // BGRA for Bgra. `in` and `out` may be the same buffer when the layouts are the same size.
    void convert(const uchar* in, uchar* out, qsizetype pixels) const;
    Layout layout() const { return m_layout; }
    // True when the pixels go through curves and a matrix of our own rather than through Little
    // CMS: RGB profiles made of curves and colorants (nearly every photo's), same result, several
    // times faster.
    bool isMatrixShaper() const { return m_shaper != nullptr; }

private:
    struct Shaper;
    ColourConverter(void* transform, std::unique_ptr<Shaper> shaper, Layout layout);
    static std::unique_ptr<ColourConverter> toSrgb(void* profile, Layout in);

    void* m_transform; // a cmsHTRANSFORM, kept out of this header; null with a shaper
    std::unique_ptr<Shaper> m_shaper;
    Layout m_layout;
};

} // namespace qw
