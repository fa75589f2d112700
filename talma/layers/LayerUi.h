#pragma once

// What the connection layers need to show the user: OK-only message boxes.
// The shell installs an implementation (platform/ui MessageBox); tests install
// a recording fake. Without one, boxes go to the program's log.

#include <string_view>

namespace talma {

// Whose box it is: the old calls took the active window or the focus window.
enum class BoxOwner { ActiveWindow, FocusWindow };

class LayerUi {
public:
    virtual ~LayerUi() = default;
    // A modal box with an OK button only; text and caption are plain text.
    virtual void ShowMessage(std::string_view text, std::string_view caption, BoxOwner owner) = 0;
};

// Installs ui for every layer (null restores the default).
void SetLayerUi(LayerUi* ui);
LayerUi& GetLayerUi();

// Installs ui while it lives, and puts back the one before.
class ScopedLayerUi {
public:
    explicit ScopedLayerUi(LayerUi* ui);
    ~ScopedLayerUi();
    ScopedLayerUi(const ScopedLayerUi&) = delete;
    ScopedLayerUi& operator=(const ScopedLayerUi&) = delete;

private:
    LayerUi* previous_;
};

} // namespace talma
