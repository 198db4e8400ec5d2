/*
 * Finds pictures and icons among the embedded files and decodes them into toolkit images. A
 * Picture value indexes the name table, Data fetches the encoded bytes, and Image and Bitmap build
 * on that; icons go by their own list of names. Nothing is cached, so each call decodes afresh,
 * and missing or broken bytes come out as an invalid image.
 */
#include "resources/artwork.h"

#include <array>
#include <string_view>

#include <wx/icon.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "resources/embedded_files.h"

namespace artwork {
namespace {

// Indexed by Picture, so the order must match the enum. The assertion below compares only the
// counts and would not notice two swapped names.
constexpr std::array<std::string_view, 14> kFileNames = {
    "frame.png",
    "logo.jpg",
    "minimise_normal.png",
    "minimise_hover.png",
    "minimise_pressed.png",
    "close_normal.png",
    "close_hover.png",
    "close_pressed.png",
    "pause_normal.png",
    "pause_hover.png",
    "pause_pressed.png",
    "download_normal.png",
    "download_hover.png",
    "download_pressed.png",
};

static_assert(kFileNames.size() == static_cast<std::size_t>(Picture::DownloadPressed) + 1,
              "one file per picture");

// The largest size has to stay last, because DesktopIconPng takes the last entry.
constexpr std::array<std::string_view, 7> kIconFiles = {
    "icon_16.png", "icon_24.png",  "icon_32.png",  "icon_48.png",
    "icon_64.png", "icon_128.png", "icon_256.png",
};

// The application normally registers every handler at start-up; tests and
// tools that use the artwork alone must not get blank pictures.
void EnsureDecoders() {
    // Looked up first so that an already registered handler is not added again. wxImage takes
    // ownership of the new one.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) {
        wxImage::AddHandler(new wxPNGHandler());
    }
    if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr) {
        wxImage::AddHandler(new wxJPEGHandler());
    }
}

wxImage Decode(std::span<const unsigned char> bytes) {
    if (bytes.empty()) {
        return {};
    }
    EnsureDecoders();
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage image;
    // wxImage logs its own message on failure; callers only need IsOk.
    wxLogNull quiet;
    // With this type wxImage recognises the format from the content, so one function serves both
    // PNG and JPEG.
    image.LoadFile(stream, wxBITMAP_TYPE_ANY);
    return image;
}

// An invalid image must not reach the wxBitmap constructor, so it becomes an invalid bitmap here.
wxBitmap ToBitmap(const wxImage& image) {
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

ButtonPictures Set(Picture normal, Picture hover, Picture pressed) {
    return {Bitmap(normal), Bitmap(hover), Bitmap(pressed)};
}

}  // namespace

std::span<const unsigned char> Data(Picture picture) {
    const auto index = static_cast<std::size_t>(picture);
    // A value outside the enum gives an empty span, which Decode turns into an invalid image.
    return index < kFileNames.size() ? EmbeddedFile(kFileNames[index])
                                     : std::span<const unsigned char>();
}

wxImage Image(Picture picture) {
    return Decode(Data(picture));
}

wxBitmap Bitmap(Picture picture) {
    return ToBitmap(Image(picture));
}

wxBitmap FrameBackground() {
    return Bitmap(Picture::FrameBackground);
}

wxBitmap Logo() {
    return Bitmap(Picture::Logo);
}

ButtonPictures MinimiseButton() {
    return Set(Picture::MinimiseNormal, Picture::MinimiseHover, Picture::MinimisePressed);
}

ButtonPictures CloseButton() {
    return Set(Picture::CloseNormal, Picture::CloseHover, Picture::ClosePressed);
}

ButtonPictures PauseButton() {
    return Set(Picture::PauseNormal, Picture::PauseHover, Picture::PausePressed);
}

ButtonPictures DownloadButton() {
    return Set(Picture::DownloadNormal, Picture::DownloadHover, Picture::DownloadPressed);
}

wxIconBundle ApplicationIcons() {
    wxIconBundle bundle;
    for (std::string_view name : kIconFiles) {
        const wxImage image = Decode(EmbeddedFile(name));
        // One unreadable size is skipped and the remaining ones are still added.
        if (!image.IsOk()) {
            continue;
        }
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(image));
        if (icon.IsOk()) {
            bundle.AddIcon(icon);
        }
    }
    return bundle;
}

std::span<const unsigned char> DesktopIconPng() {
    return EmbeddedFile(kIconFiles.back());
}

}  // namespace artwork
