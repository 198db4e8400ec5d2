// The window's pictures and the program's icons, compiled into the program so
// the window needs no files or downloads.
//
// Everything here runs on the GUI thread only (images and bitmaps are toolkit
// GUI objects). The decoders for PNG and JPEG are registered on first use
// when the application has not done it already.
#pragma once

#include <span>

#include <wx/bitmap.h>
#include <wx/iconbndl.h>
#include <wx/image.h>

namespace artwork {

enum class Picture {
    FrameBackground,  // PNG 620 x 500
    Logo,             // JPEG 101 x 30
    MinimiseNormal,   // PNG 35 x 35 each
    MinimiseHover,
    MinimisePressed,
    CloseNormal,
    CloseHover,
    ClosePressed,
    PauseNormal,  // PNG 135 x 47 each
    PauseHover,
    PausePressed,
    DownloadNormal,  // shared by the download and the resume button
    DownloadHover,
    DownloadPressed,
};

// The three pictures of an image button, in the order ImageButton names them.
struct ButtonPictures {
    wxBitmap normal;
    wxBitmap hover;
    wxBitmap pressed;
};

// The encoded bytes of a picture (PNG or JPEG); never empty for a listed picture.
std::span<const unsigned char> Data(Picture picture);

// The decoded picture; an invalid image (IsOk false) if decoding fails.
wxImage Image(Picture picture);
// The same as a bitmap; an invalid bitmap if decoding fails.
wxBitmap Bitmap(Picture picture);

wxBitmap FrameBackground();
wxBitmap Logo();
ButtonPictures MinimiseButton();
ButtonPictures CloseButton();
ButtonPictures PauseButton();
// The download and the resume button share one set.
ButtonPictures DownloadButton();

// The application icon in sizes from 16 to 256 pixels; a size that fails to
// decode is left out, so the bundle may be empty but is never half-made.
wxIconBundle ApplicationIcons();
// The 256-pixel icon as PNG bytes, for desktop entries that need an icon file.
std::span<const unsigned char> DesktopIconPng();

}  // namespace artwork
