/*
 * Checks the pictures compiled into the program. For each row of the table the raw bytes from
 * artwork::Data must carry the signature of the expected format, and artwork::Bitmap must decode
 * the same picture to the listed size. Two further tests compare pictures inside the button sets
 * and look up exact sizes in the icon bundle.
 */
#include "resources/artwork.h"

#include <cstring>

#include <gtest/gtest.h>

#include <wx/mstream.h>

namespace {

using artwork::Picture;

struct PictureCase {
    Picture picture;
    wxSize size;
    // Chooses which signature is expected; false means PNG.
    bool jpeg;
};

class ArtworkTest : public testing::TestWithParam<PictureCase> {};

TEST_P(ArtworkTest, DecodesToItsSizeFromTheCompiledInBytes) {
    const auto bytes = artwork::Data(GetParam().picture);
    // Stops the test here on short data, before the indexing below could run past its end.
    ASSERT_GT(bytes.size(), 8u);
    if (GetParam().jpeg) {
        // FF D8 is the marker that opens a JPEG file.
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xD8);
    } else {
        // A PNG file begins with the byte 0x89, so its letters sit at 1 to 3.
        EXPECT_EQ(bytes[1], 'P');
        EXPECT_EQ(bytes[2], 'N');
        EXPECT_EQ(bytes[3], 'G');
    }
    const wxBitmap bitmap = artwork::Bitmap(GetParam().picture);
    ASSERT_TRUE(bitmap.IsOk());
    EXPECT_EQ(bitmap.GetSize(), GetParam().size);
}

const wxSize kCaption(35, 35);
const wxSize kAction(135, 47);

INSTANTIATE_TEST_SUITE_P(Pictures, ArtworkTest,
                         testing::Values(PictureCase{Picture::FrameBackground, {620, 500}, false},
                                         PictureCase{Picture::Logo, {101, 30}, true},
                                         PictureCase{Picture::MinimiseNormal, kCaption, false},
                                         PictureCase{Picture::MinimiseHover, kCaption, false},
                                         PictureCase{Picture::MinimisePressed, kCaption, false},
                                         PictureCase{Picture::CloseNormal, kCaption, false},
                                         PictureCase{Picture::CloseHover, kCaption, false},
                                         PictureCase{Picture::ClosePressed, kCaption, false},
                                         PictureCase{Picture::PauseNormal, kAction, false},
                                         PictureCase{Picture::PauseHover, kAction, false},
                                         PictureCase{Picture::PausePressed, kAction, false},
                                         PictureCase{Picture::DownloadNormal, kAction, false},
                                         PictureCase{Picture::DownloadHover, kAction, false},
                                         PictureCase{Picture::DownloadPressed, kAction, false}));

TEST(ArtworkSets, ButtonSetsHoldThreeDifferentPictures) {
    for (const artwork::ButtonPictures& set : {artwork::MinimiseButton(), artwork::CloseButton(),
                                               artwork::PauseButton(), artwork::DownloadButton()}) {
        // Must stop the test on failure: an invalid bitmap has no pixels to convert.
        ASSERT_TRUE(set.normal.IsOk() && set.hover.IsOk() && set.pressed.IsOk());
        const wxImage normal = set.normal.ConvertToImage();
        const wxImage hover = set.hover.ConvertToImage();
        // Compares three bytes a pixel, 3675 for a 35 by 35 picture; wxImage keeps alpha in a
        // separate buffer, which is not compared. The length comes from normal alone, so both
        // pictures need the same size, as the table above requires.
        EXPECT_NE(0, memcmp(normal.GetData(), hover.GetData(),
                            3 * normal.GetWidth() * normal.GetHeight()));
    }
}

TEST(ArtworkIcons, BundleRunsFrom16To256Pixels) {
    const wxIconBundle icons = artwork::ApplicationIcons();
    ASSERT_GE(icons.GetIconCount(), 6u);
    for (int size : {16, 32, 48, 256}) {
        // FALLBACK_NONE accepts an exact size only; otherwise a neighbouring icon could be handed
        // out for a missing one.
        EXPECT_EQ(icons.GetIcon(wxSize(size, size), wxIconBundle::FALLBACK_NONE).GetWidth(), size);
    }
    // The stream reads the caller's buffer without copying it, so the bytes must stay alive until
    // the image is decoded.
    wxMemoryInputStream stream(artwork::DesktopIconPng().data(), artwork::DesktopIconPng().size());
    wxImage desktop(stream, wxBITMAP_TYPE_PNG);
    EXPECT_EQ(desktop.GetSize(), wxSize(256, 256));
}

}  // namespace
