#pragma once

#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <map>
#include <tuple>

#include "platform/kit.h"

// What the launcher looks like: our own icons, the default background, the skins and the fonts.
namespace tavlok::ui {

// The icon drawn at the given size; a null pixmap for IconId::None.
QPixmap IconPixmap(kit::IconId icon, QSize size);
// Icons drawn once per size and kept by whoever shows them: a few kB each.
class IconCache {
public:
    const QPixmap& Get(kit::IconId icon, QSize size);

private:
    std::map<std::tuple<int, int, int>, QPixmap> drawn_;
};
// The background that shows until the user chooses a picture: an evening sky over hills, of this natural size,
// painted to fill `area` each time it is shown rather than kept as a picture.
inline constexpr QSize kDefaultBackgroundSize(780, 400);
void PaintDefaultBackground(QPainter& painter, const QRectF& area);
// The combo box's down arrow, centred in the drop-down part `box`.
void PaintComboArrow(QPainter& painter, const QRect& box);
// The style sheet of a form: one rule set per skin, chosen by each widget's "skin" property.
QString SkinStyleSheet();
const char* SkinName(kit::Skin skin);
int DefaultTextColor(kit::Skin skin);
// A CJK sans-serif face at a size in pixels. The form's sizes are pixels, as its geometry is.
QFont UiFont(int pixels, bool bold = false);
// Qt's colour from the program's BGR integer.
QColor FromBgr(int bgr);

}  // namespace tavlok::ui
