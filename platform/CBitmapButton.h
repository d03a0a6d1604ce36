#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ombrive {

class CWnd;

// Takes over a push button of a dialog and draws it with images instead of
// its caption: one for up, down (pressed), focused and disabled. Images are
// files "<name>.bmp" or "<name>.png" in the image folders (by default the
// folder "bitmaps" beside the executable). States without an image use the
// up image. Once loaded, the button is sized to the up image.
class CBitmapButton {
  public:
    CBitmapButton();
    ~CBitmapButton(); // gives the button its own look back if it still exists
    CBitmapButton(const CBitmapButton&) = delete;
    CBitmapButton& operator=(const CBitmapButton&) = delete;

    // Binds to control id of parent and loads the images named after its
    // caption followed by "U", "D", "F" and "X". False when there is no such
    // control or no up image; the control is then left as it was.
    bool AutoLoad(int id, CWnd* parent);

    // Loads the images by name (empty: none for that state). False if the
    // up image is missing. Takes effect on the bound control, if any.
    bool LoadBitmaps(const std::string& up, const std::string& down = {},
                     const std::string& focused = {}, const std::string& disabled = {});

    // Resizes the bound control to the up image.
    void SizeToContent();

    // The names of the images in use, in the order up, down, focused,
    // disabled (empty where none was found).
    std::vector<std::string> loadedImages() const;

    // Replaces the image folders searched, first match wins.
    static void setImageFolders(std::vector<std::string> folders);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace ombrive
