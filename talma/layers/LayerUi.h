#pragma once

// What the connection layers need to show the user: OK-only message boxes,
// and for SSH the host-key question and prompts for secrets. The shell
// installs an implementation (platform/ui MessageBox); tests install a
// recording fake. Without one, boxes go to the program's log, unknown host
// keys are refused and every prompt is cancelled.

#include "platform/ssh/SshLogin.h"

#include <optional>
#include <string>
#include <string_view>

namespace talma {

// Whose box it is: the active window or the window with the focus.
enum class BoxOwner { ActiveWindow, FocusWindow };

// The SSH questions are the shared SSH library's.
using platform::ssh::HostKeyAnswer;
using platform::ssh::HostKeyQuestion;
using platform::ssh::HostKeyQuestionText;
using platform::ssh::SecretRequest;

class LayerUi {
public:
    virtual ~LayerUi() = default;
    // A modal box with an OK button only; text and caption are plain text.
    virtual void ShowMessage(std::string_view text, std::string_view caption, BoxOwner owner) = 0;
    virtual HostKeyAnswer AskUnknownHostKey(const HostKeyQuestion&) {
        return HostKeyAnswer::Cancel;
    }
    // The answer, or nothing when the user cancelled.
    virtual std::optional<std::string> AskSecret(const SecretRequest&) { return std::nullopt; }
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
