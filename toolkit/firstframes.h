#pragma once

#include <functional>

class QObject;

namespace toolkit {

/// Runs `then` once the compositor has drawn every window shown so far, where the order in which
/// windows first appear decides which one it activates (Wayland); at once elsewhere. Nothing
/// runs if `context` goes first.
void WhenShownWindowsAreDrawn(QObject *context, std::function<void()> then);

} // namespace toolkit
