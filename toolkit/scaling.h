#pragma once

namespace toolkit {

/// Keeps each shown window at its place and size in the layouts' pixels when the desktop's
/// scale changes while the program runs. Once per application object; X11 only.
void FollowScaleChanges();

} // namespace toolkit
