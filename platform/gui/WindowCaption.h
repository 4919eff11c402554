// Captions the window manager's title bar shows whole. The title bar is drawn in the window
// manager's own font, usually bold and larger than the window's, beside its icon and buttons;
// a window sized to its contents alone can be narrower than that, and its caption is cut.
#pragma once

#include <QString>

class QFont;
class QObject;
class QWidget;

namespace wex::gui
{

// The width a window needs for its caption to fit a title bar: the caption in a bold title
// font of at least 10 points, and room for the padding, the icon and three buttons.
int captionFitWidth(const QString &caption, const QFont &font);

// Widens a window about to be shown so that its caption fits; a placed window keeps its centre.
// A message box gets the room in its own layout, which fixes its size as it is shown.
void fitCaption(QWidget &w);

// Applies fitCaption to every window of the application as it is shown.
void installCaptionFit(QObject *application);

} // namespace wex::gui
