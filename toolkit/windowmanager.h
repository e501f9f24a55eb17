#pragma once

namespace toolkit {

/// Keeps each shown window where it was when its window manager ends and another one (or none
/// for a while, then one) takes the windows over. Once per application object; X11 only.
void KeepPlacesAcrossWindowManagers();

} // namespace toolkit
