#include <QAbstractSlider>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOption>
#include <QStylePainter>
#include <QThread>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/diagnostics.h"
#include "platform/kit.h"
#include "platform/ui/call_queue.h"
#include "platform/ui/looks.h"
#include "platform/ui/qt_kit_access.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/ui_app.h"

namespace tavlok::ui {
namespace {

using kit::Cell;
using kit::ControlSpec;
using kit::Ctl;
using kit::Event;
using kit::EventKind;
using kit::Form;
using kit::IconId;
using kit::Kind;
using kit::Prop;
using kit::Skin;

constexpr int kPropCount = static_cast<int>(Prop::Disabled) + 1;
constexpr int kTitleHeight = 60;
constexpr int kRowHeight = 60;
constexpr int kNotch = 120;

size_t Index(Ctl ctl) { return static_cast<size_t>(ctl); }
size_t Index(Form form) { return static_cast<size_t>(form); }

const char* PropName(Prop prop) {
    switch (prop) {
        case Prop::Selected: return "选中";
        case Prop::TextColor: return "文本颜色";
        case Prop::CurrentPage: return "现行子夹";
        case Prop::Position: return "位置";
        case Prop::Maximum: return "最大位置";
        case Prop::Left: return "左边";
        case Prop::Top: return "顶边";
        case Prop::Width: return "宽度";
        case Prop::Height: return "高度";
        case Prop::Visible: return "可视";
        case Prop::Opacity: return "透明度";
        case Prop::Disabled: return "禁止";
    }
    return "?";
}

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Window: return "窗口的操作";
        case Kind::PageContainer: return "选择夹的操作";
        case Kind::SuperButton: return "超级按钮的操作";
        case Kind::Button: return "按钮的操作";
        case Kind::GroupBox: return "分组框的操作";
        case Kind::Label: return "标签的操作";
        case Kind::PictureBox: return "图片";
        case Kind::IconList: return "图标列表的操作";
        case Kind::ScrollBar: return "滑块条的操作";
        case Kind::ProgressBar: return "进度条的操作";
        case Kind::EditBox: return "编辑框的操作";
        case Kind::ComboBox: return "组合框的操作";
    }
    return "?";
}

// A super button keeps the selected state the program gave it: a click is only a click.
class SuperButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void nextCheckState() override {}
};

// A combo box the user can type in. It turns editable (which builds its line edit, completer and list) only when
// first shown or handed to whoever acts as the user: a hidden page's boxes cost nothing at start. Until then the
// box keeps the text written to it itself, as a line edit lays out any text it is given at once, and so loads
// from the font the outline of every glyph of it (64 kB of a CJK font's pages each), shown or not.
class ComboBox final : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void(QLineEdit*)> onLineEdit;

    ComboBox* Editable() {
        if (!isEditable()) {
            {
                const QSignalBlocker blocker(this);
                setEditable(true);
                setEditText(text_);
                text_.clear();
            }
            if (onLineEdit) onLineEdit(lineEdit());
        }
        return this;
    }
    QString Text() const { return isEditable() ? currentText() : text_; }
    void SetText(const QString& text) {
        if (isEditable()) {
            setEditText(text);
        } else {
            text_ = text;
        }
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Polish) Editable();
        return QComboBox::event(event);
    }
    // As QComboBox paints itself, but with our arrow instead of the style's.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QRect dropDown = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
        option.subControls &= ~QStyle::SC_ComboBoxArrow;
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        PaintComboArrow(painter, dropDown);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

private:
    QString text_;
};

// What a picture box shows: a picture decoded from the program's bytes, or the window's own background, which
// is painted whenever it is drawn instead of held (as a picture it would keep 1.2 MB for the whole run).
struct Picture {
    QPixmap pixmap;
    bool background = false;

    bool IsNull() const { return pixmap.isNull() && !background; }
    QSize Size() const { return background ? kDefaultBackgroundSize : pixmap.size(); }
};

// A picture filling its box (cut to the box's shape), drawn at an opacity, over the skin's background.
class PictureBox final : public QWidget {
public:
    using QWidget::QWidget;
    Picture picture;
    int opacity = 255;
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent* event) override {
        QStyleOption option;
        option.initFrom(this);
        QPainter painter(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
        if (picture.IsNull() || opacity <= 0) return;
        const QSize scaled = picture.Size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        painter.setOpacity(std::min(opacity, 255) / 255.0);
        if (!picture.background) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(target, picture.pixmap);
        } else if (opacity >= 255) {
            PaintDefaultBackground(painter, target);
        } else {
            PaintFaded(painter, event->rect() & rect(), target);
        }
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
    }

private:
    // At an opacity the background's layers must be blended together before the whole is blended over what lies
    // under the box, so the area is painted a band at a time into a small picture of its own that is then drawn.
    void PaintFaded(QPainter& painter, QRect area, QRectF target) {
        if (area.isEmpty()) return;
        constexpr int kBandRows = 16;
        const qreal ratio = devicePixelRatioF();
        QImage band(QSize(area.width(), kBandRows) * ratio, QImage::Format_RGB32);
        band.setDevicePixelRatio(ratio);
        for (int top = area.top(); top <= area.bottom(); top += kBandRows) {
            const int rows = std::min(kBandRows, area.bottom() + 1 - top);
            {
                QPainter bandPainter(&band);
                bandPainter.translate(-area.left(), -top);
                PaintDefaultBackground(bandPainter, target);
            }
            painter.drawImage(QRectF(area.left(), top, area.width(), rows), band,
                              QRectF(0, 0, area.width() * ratio, rows * ratio));
        }
    }
};

// Rows of 60 pixels whose cells the program defines; a click on a row chooses it.
class IconList final : public QWidget {
public:
    explicit IconList(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

    struct Value {
        Text text;
        IconId icon = IconId::None;
    };
    std::vector<Cell> cells;
    std::vector<std::vector<Value>> rows;
    std::function<void(int)> onChosen;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Only the rows in the part to be drawn: the list is as tall as all its rows, and the page shows a few.
        const QRect area = event->rect();
        const size_t first = static_cast<size_t>(std::max(0, area.top() / kRowHeight));
        const size_t end = std::min(rows.size(), static_cast<size_t>(std::max(0, area.bottom() / kRowHeight + 1)));
        for (size_t r = first; r < end; ++r) {
            const int y = static_cast<int>(r) * kRowHeight;
            if (static_cast<int>(r) == hover_) {
                painter.fillRect(QRect(0, y, width(), kRowHeight), QColor(0, 96, 192, 22));
            }
            painter.fillRect(QRect(8, y + kRowHeight - 1, width() - 16, 1), QColor(0, 0, 0, 20));
            for (size_t c = 0; c < cells.size() && c < rows[r].size(); ++c) {
                const Cell& cell = cells[c];
                const QRect box(cell.rect.left, y + cell.rect.top, cell.rect.width, cell.rect.height);
                if (cell.picture) {
                    const QPixmap& pixmap = icons_.Get(rows[r][c].icon, box.size());
                    if (!pixmap.isNull()) painter.drawPixmap(box.topLeft(), pixmap);
                } else {
                    painter.setFont(UiFont(cell.fontPixels));
                    painter.setPen(FromBgr(cell.colorBgr));
                    const QString text = ToQString(rows[r][c].text);
                    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                                     painter.fontMetrics().elidedText(text, Qt::ElideRight, box.width()));
                }
            }
        }
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const int row = RowAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && row > 0 && onChosen) onChosen(row);
    }
    void mouseMoveEvent(QMouseEvent* event) override { SetHover(RowAt(event->position().toPoint()) - 1); }
    void leaveEvent(QEvent*) override { SetHover(-1); }

private:
    int RowAt(QPoint point) const {
        if (point.y() < 0 || point.x() < 0 || point.x() >= width()) return 0;
        const int row = point.y() / kRowHeight;
        return row < static_cast<int>(rows.size()) ? row + 1 : 0;
    }
    void SetHover(int row) {
        if (row == hover_) return;
        hover_ = row;
        update();
    }
    int hover_ = -1;
    IconCache icons_;
};

// The window of a form. The main window has no frame: it draws its own title band, and dragging the band's
// empty part moves the window.
class FormWindow final : public QWidget {
public:
    FormWindow(bool frameless, QWidget* parent) : QWidget(parent, Qt::Window), frameless_(frameless) {
        if (frameless) setWindowFlag(Qt::FramelessWindowHint);
    }
    ~FormWindow() override {
        if (onGone) onGone();
    }
    std::function<void()> onClose;
    std::function<void()> onGone;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xee, 0xf2, 0xf7));
        if (!frameless_) return;
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient band(0, 0, width(), 0);
        band.setColorAt(0, QColor(0x17, 0x4e, 0xa6));
        band.setColorAt(1, QColor(0x2f, 0x86, 0xe8));
        painter.fillRect(QRect(0, 0, width(), kTitleHeight), band);
        // our mark: a small tilted square, and the name beside it
        painter.save();
        painter.translate(30, 30);
        painter.rotate(45);
        painter.fillRect(QRectF(-9, -9, 18, 18), QColor(255, 255, 255, 230));
        painter.fillRect(QRectF(-4, -4, 8, 8), QColor(0x2f, 0x86, 0xe8));
        painter.restore();
        painter.setPen(Qt::white);
        // The regular face: a bold one would load a second CJK font file of its own for five Latin letters.
        painter.setFont(UiFont(20));
        painter.drawText(QRect(52, 0, 150, kTitleHeight), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tavlok"));
    }
    // A move handed to the window manager at the press would begin only after a quick tap had already let the
    // button go: the window would then follow the pointer to the next click and swallow it. So a press only
    // notes where it was; the move starts once the pointer has gone the platform's drag distance with the button
    // still held, and a press and release in place leaves the window where it is.
    void mousePressEvent(QMouseEvent* event) override {
        drag_.reset();
        if (frameless_ && event->button() == Qt::LeftButton && event->position().y() < kTitleHeight) {
            drag_ = Drag{event->globalPosition().toPoint(), pos(), false};
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!drag_ || !(event->buttons() & Qt::LeftButton)) return;
        const QPoint moved = event->globalPosition().toPoint() - drag_->pressedAt;
        if (!drag_->following) {
            if (moved.manhattanLength() < QApplication::startDragDistance()) return;
            // The window manager carries the window from here, and sees the button go up itself.
            if (windowHandle() && windowHandle()->startSystemMove()) {
                drag_.reset();
                return;
            }
            // A platform that moves no window for us: the window follows the pointer until the button goes up.
            drag_->following = true;
        }
        move(drag_->windowAt + moved);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) drag_.reset();
    }
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (onClose) onClose();
    }

private:
    struct Drag {
        QPoint pressedAt;  // on the screen
        QPoint windowAt;
        bool following;
    };
    bool frameless_;
    std::optional<Drag> drag_;
};

// Turns every wheel turn inside the main window into the window's Wheel event, in whole notches: a touchpad's
// many small turns add up to one notch instead of each counting as one.
class WheelFilter final : public QObject {
public:
    std::function<QWidget*()> window;
    std::function<void(int distance, int keys)> onNotch;

    bool eventFilter(QObject* receiver, QEvent* event) override {
        // The receiver first: events for the call queue come from other threads, and are read only there.
        if (!receiver->isWidgetType() || event->type() != QEvent::Wheel) return false;
        QWidget* target = window ? window() : nullptr;
        if (!target || static_cast<QWidget*>(receiver)->window() != target) return false;
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y();
        if (delta == 0) return true;
        if ((delta > 0) != (gathered_ > 0)) gathered_ = 0;
        gathered_ += delta;
        int keys = 0;
        if (wheel->modifiers() & Qt::ShiftModifier) keys |= kit::kShiftKey;
        if (wheel->modifiers() & Qt::ControlModifier) keys |= kit::kControlKey;
        if (wheel->modifiers() & Qt::AltModifier) keys |= kit::kAltKey;
        while (gathered_ >= kNotch || gathered_ <= -kNotch) {
            const int notch = gathered_ > 0 ? kNotch : -kNotch;
            gathered_ -= notch;
            if (onNotch) onNotch(notch, keys);
        }
        return true;
    }

private:
    int gathered_ = 0;
};

// What the kit keeps of a control besides its widget: the raw integers as written (the widget shows the nearest
// value it can), and the program-only texts and looks.
struct Raw {
    bool set = false;
    int raw = 0;
    int shown = 0;
};

struct Control {
    QWidget* widget = nullptr;
    Kind kind = Kind::Label;
    Skin skin = Skin::Plain;
    IconId icon = IconId::None;
    int textColor = 0;
    Text text;  // labels, buttons, group boxes, windows: only the program writes them
    std::array<Raw, kPropCount> raw{};
};

class QtKit final : public kit::ControlKit {
public:
    QtKit() : context_(std::make_unique<CallQueue>()) {
        wheel_.window = [this] { return static_cast<QWidget*>(windows_[Index(Form::Main)]); };
        wheel_.onNotch = [this](int distance, int keys) {
            Raise(Form::Main, {EventKind::Wheel, Ctl::窗口, 0, distance, keys});
        };
        qApp->installEventFilter(&wheel_);
    }
    ~QtKit() override {
        qApp->removeEventFilter(&wheel_);
        for (Form form : {Form::Progress, Form::Main}) {
            if (FormWindow* window = windows_[Index(form)]) {
                Detach(form);
                delete window;
            }
        }
    }

    QWidget* Widget(Ctl ctl) {
        if (!kit::FindControl(ctl)) return nullptr;
        return controls_[Index(ctl)].widget;
    }
    QWidget* Window(Form form) { return windows_[Index(form)]; }

    bool Load(Form form, kit::EventHandler handler) override {
        return Read(std::nullopt, false, [this, form, handler = std::move(handler)]() mutable {
            return LoadHere(form, std::move(handler));
        });
    }
    bool IsLoaded(Form form) override {
        return Read(std::nullopt, false, [this, form] { return windows_[Index(form)] != nullptr; });
    }
    void Close(Form form) override {
        Write(form, [this, form] {
            if (FormWindow* window = windows_[Index(form)]) window->close();
            return true;
        });
    }
    void Minimize(Form form) override {
        Write(form, [this, form] {
            if (FormWindow* window = windows_[Index(form)]) window->showMinimized();
            return true;
        });
    }
    void BringToFront(Form form) override {
        Write(form, [this, form] {
            FormWindow* window = windows_[Index(form)];
            if (!window) return false;
            if (window->isMinimized()) window->showNormal();
            window->raise();
            window->activateWindow();
            return true;
        });
    }

    int GetInt(Ctl ctl, Prop prop) override {
        return Read(FormOfKnown(ctl), 0, [this, ctl, prop] {
            Control* c = Find(ctl, prop);
            return c ? ReadInt(*c, prop) : 0;
        });
    }
    bool SetInt(Ctl ctl, Prop prop, int value) override {
        return Write(FormOfKnown(ctl), [this, ctl, prop, value] {
            Control* c = Find(ctl, prop);
            if (!c) return false;
            return WriteInt(*c, prop, value);
        });
    }
    bool AddInt(Ctl ctl, Prop prop, int delta) override {
        return Write(FormOfKnown(ctl), [this, ctl, prop, delta] {
            Control* c = Find(ctl, prop);
            if (!c) return false;
            // Wraps instead of overflowing, as the integer of the kit it stands for does.
            const unsigned sum = static_cast<unsigned>(ReadInt(*c, prop)) + static_cast<unsigned>(delta);
            return WriteInt(*c, prop, static_cast<int>(sum));
        });
    }

    std::optional<Text> GetText(Ctl ctl) override {
        return Read(FormOfKnown(ctl), std::optional<Text>{}, [this, ctl] { return ReadText(ctl); });
    }
    bool SetText(Ctl ctl, const Text& text) override {
        return Write(FormOfKnown(ctl), [this, ctl, text] { return WriteText(ctl, text); });
    }
    bool AppendText(Ctl ctl, const Text& text) override {
        return Write(FormOfKnown(ctl), [this, ctl, text] {
            const std::optional<Text> now = ReadText(ctl);
            return now && WriteText(ctl, *now + text);
        });
    }

    bool SetPicture(Ctl ctl, const Bytes& bytes) override {
        return Write(FormOfKnown(ctl), [this, ctl, bytes] {
            PictureBox* box = As<PictureBox>(ctl, Kind::PictureBox);
            if (!box) return false;
            QPixmap picture;
            const bool decoded =
                !bytes.empty() && picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                                                       static_cast<uint>(std::min<size_t>(bytes.size(), UINT32_MAX)));
            box->picture = decoded ? Picture{picture} : Picture{};
            box->update();
            return decoded;
        });
    }
    bool CopyPicture(Ctl from, Ctl to) override {
        return Write(FormOfKnown(to), [this, from, to] {
            PictureBox* source = As<PictureBox>(from, Kind::PictureBox);
            PictureBox* target = As<PictureBox>(to, Kind::PictureBox);
            if (!source || !target) return false;
            target->picture = source->picture;
            target->update();
            return true;
        });
    }
    bool HasPicture(Ctl ctl) override {
        return Read(FormOfKnown(ctl), false, [this, ctl] {
            PictureBox* box = As<PictureBox>(ctl, Kind::PictureBox);
            return box && !box->picture.IsNull();
        });
    }

    bool SetIcon(Ctl ctl, IconId icon) override {
        return Write(FormOfKnown(ctl), [this, ctl, icon] {
            auto* button = As<QToolButton>(ctl, Kind::SuperButton);
            if (!button) return false;
            // The icon it shows already: setting it again would only lay the button out and draw it again.
            if (controls_[Index(ctl)].icon != icon) ApplyIcon(controls_[Index(ctl)], icon);
            return true;
        });
    }
    IconId GetIcon(Ctl ctl) override {
        return Read(FormOfKnown(ctl), IconId::None, [this, ctl] {
            return As<QToolButton>(ctl, Kind::SuperButton) ? controls_[Index(ctl)].icon : IconId::None;
        });
    }

    bool CopySkin(Ctl from, Ctl to) override {
        return Write(FormOfKnown(to), [this, from, to] {
            Control* source = Attached(from);
            Control* target = Attached(to);
            if (!source || !target) return false;
            if (source->kind != target->kind) {
                ReportProblem(Text("控件 ") + kit::FindControl(from)->name + " 与 " + kit::FindControl(to)->name +
                              " 不是同一类，皮肤不复制");
                return false;
            }
            ApplySkin(*target, source->skin);
            return true;
        });
    }
    std::optional<Skin> GetSkin(Ctl ctl) override {
        return Read(FormOfKnown(ctl), std::optional<Skin>{}, [this, ctl]() -> std::optional<Skin> {
            Control* c = Attached(ctl);
            if (!c) return std::nullopt;
            return c->skin;
        });
    }

    bool ClearItems(Ctl ctl) override {
        return Write(FormOfKnown(ctl), [this, ctl] {
            auto* combo = As<ComboBox>(ctl, Kind::ComboBox);
            if (!combo) return false;
            const QSignalBlocker blocker(combo);
            const QString text = combo->Text();
            combo->clear();
            combo->SetText(text);
            return true;
        });
    }
    bool AddItem(Ctl ctl, const Text& item) override {
        return Write(FormOfKnown(ctl), [this, ctl, item] {
            auto* combo = As<ComboBox>(ctl, Kind::ComboBox);
            if (!combo) return false;
            const QSignalBlocker blocker(combo);
            const QString text = combo->Text();
            combo->addItem(ToQString(item));
            combo->SetText(text);
            return true;
        });
    }
    int ItemCount(Ctl ctl) override {
        return Read(FormOfKnown(ctl), 0, [this, ctl] {
            auto* combo = As<QComboBox>(ctl, Kind::ComboBox);
            return combo ? combo->count() : 0;
        });
    }
    std::optional<Text> ItemText(Ctl ctl, int index) override {
        return Read(FormOfKnown(ctl), std::optional<Text>{}, [this, ctl, index]() -> std::optional<Text> {
            auto* combo = As<QComboBox>(ctl, Kind::ComboBox);
            if (!combo || index < 0 || index >= combo->count()) return std::nullopt;
            return FromQString(combo->itemText(index));
        });
    }

    bool DefineCells(Ctl ctl, std::vector<Cell> cells) override {
        return Write(FormOfKnown(ctl), [this, ctl, cells = std::move(cells)] {
            IconList* list = As<IconList>(ctl, Kind::IconList);
            if (!list) return false;
            list->cells = cells;
            for (auto& row : list->rows) row.resize(cells.size());
            list->update();
            return true;
        });
    }
    bool ClearRows(Ctl ctl) override {
        return Write(FormOfKnown(ctl), [this, ctl] {
            IconList* list = As<IconList>(ctl, Kind::IconList);
            if (!list) return false;
            list->rows.clear();
            list->update();
            return true;
        });
    }
    int AddRow(Ctl ctl) override {
        return Read(FormOfKnown(ctl), 0, [this, ctl] {
            IconList* list = As<IconList>(ctl, Kind::IconList);
            if (!list) return 0;
            list->rows.emplace_back(list->cells.size());
            list->update();
            return static_cast<int>(list->rows.size());
        });
    }
    int RowCount(Ctl ctl) override {
        return Read(FormOfKnown(ctl), 0, [this, ctl] {
            IconList* list = As<IconList>(ctl, Kind::IconList);
            return list ? static_cast<int>(list->rows.size()) : 0;
        });
    }
    bool SetCellText(Ctl ctl, int row, int cell, const Text& text) override {
        return Write(FormOfKnown(ctl), [this, ctl, row, cell, text] {
            IconList::Value* value = CellOf(ctl, row, cell);
            if (!value) return false;
            value->text = text;
            controls_[Index(ctl)].widget->update();
            return true;
        });
    }
    bool SetCellIcon(Ctl ctl, int row, int cell, IconId icon) override {
        return Write(FormOfKnown(ctl), [this, ctl, row, cell, icon] {
            IconList::Value* value = CellOf(ctl, row, cell);
            if (!value) return false;
            value->icon = icon;
            controls_[Index(ctl)].widget->update();
            return true;
        });
    }
    std::optional<Text> CellText(Ctl ctl, int row, int cell) override {
        return Read(FormOfKnown(ctl), std::optional<Text>{}, [this, ctl, row, cell]() -> std::optional<Text> {
            IconList::Value* value = CellOf(ctl, row, cell);
            if (!value) return std::nullopt;
            return value->text;
        });
    }

    int DoubleClickIntervalMs() override {
        return Read(std::nullopt, 0, [] { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); });
    }

    bool RunOnUiThread(Form form, std::function<void()> call) override {
        if (OnUi() && generation_[Index(form)].load() % 2 == 0) return false;
        return Write(form, [call = std::move(call)]() {
            call();
            return true;
        });
    }

    void StopWaitingReads() override { stopReads_.store(true); }

private:
    static bool OnUi() { return UiApp::OnUiThread(); }
    static std::optional<Form> FormOfKnown(Ctl ctl) {
        if (!kit::FindControl(ctl)) return std::nullopt;
        return kit::FormOf(ctl);
    }

    // Another thread's write is handed to the user-interface thread and dropped there when the window it was
    // meant for has gone (or been loaded afresh) meanwhile. Calls queued to one object run in their order.
    template <typename Fn>
    bool Write(std::optional<Form> form, Fn fn) {
        if (OnUi()) return fn();
        if (!form) return false;
        const unsigned generation = generation_[Index(*form)].load();
        if (generation % 2 == 0) return false;
        context_->Post([this, form = *form, generation, fn = std::move(fn)]() mutable {
            if (generation_[Index(form)].load() == generation) fn();
        });
        return true;
    }

    // Another thread's read waits for the user-interface thread's answer, unless reads were told to stop or
    // the window goes first.
    template <typename R, typename Fn>
    R Read(std::optional<Form> form, R refused, Fn fn) {
        if (OnUi()) return fn();
        if (stopReads_.load()) return refused;
        unsigned generation = 0;
        if (form) {
            generation = generation_[Index(*form)].load();
            if (generation % 2 == 0) return refused;
        }
        auto answer = std::make_shared<std::promise<R>>();
        std::future<R> future = answer->get_future();
        context_->Post([this, form, generation, answer, refused, fn = std::move(fn)]() mutable {
            const bool gone = form && generation_[Index(*form)].load() != generation;
            answer->set_value(gone ? refused : fn());
        });
        while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            if (stopReads_.load()) return refused;
        }
        try {
            return future.get();
        } catch (const std::future_error&) {
            return refused;  // the call was dropped unrun
        }
    }

    void Refuse(Ctl ctl, const char* what) {
        const ControlSpec* spec = kit::FindControl(ctl);
        ReportProblem(Text("控件 ") + (spec ? spec->name : "?") + " 没有“" + what + "”，这次读写不做");
    }

    // The control when its window is loaded (a control of a window that is gone is refused quietly: exit and
    // late workers meet that).
    Control* Attached(Ctl ctl) {
        if (!kit::FindControl(ctl)) return nullptr;
        Control& c = controls_[Index(ctl)];
        return c.widget ? &c : nullptr;
    }
    Control* Find(Ctl ctl, Prop prop) {
        Control* c = Attached(ctl);
        if (c && !kit::KindHasProp(c->kind, prop)) {
            Refuse(ctl, PropName(prop));
            return nullptr;
        }
        return c;
    }
    template <typename W>
    W* As(Ctl ctl, Kind kind) {
        Control* c = Attached(ctl);
        if (!c) return nullptr;
        if (c->kind != kind) {
            Refuse(ctl, KindName(kind));
            return nullptr;
        }
        return static_cast<W*>(c->widget);
    }
    IconList::Value* CellOf(Ctl ctl, int row, int cell) {
        IconList* list = As<IconList>(ctl, Kind::IconList);
        if (!list || row < 1 || row > static_cast<int>(list->rows.size()) || cell < 1 ||
            cell > static_cast<int>(list->cells.size())) {
            return nullptr;
        }
        return &list->rows[row - 1][cell - 1];
    }

    // What the widget shows now.
    int Shown(const Control& c, Prop prop) {
        QWidget* w = c.widget;
        switch (prop) {
            case Prop::Selected: return static_cast<QAbstractButton*>(w)->isChecked() ? 1 : 0;
            case Prop::TextColor: return c.textColor;
            case Prop::CurrentPage: return static_cast<QStackedWidget*>(w)->currentIndex() + 1;
            case Prop::Position:
                if (c.kind == Kind::ProgressBar) return static_cast<QProgressBar*>(w)->value();
                return static_cast<QAbstractSlider*>(w)->value();
            case Prop::Maximum:
                if (c.kind == Kind::ProgressBar) return static_cast<QProgressBar*>(w)->maximum();
                return static_cast<QAbstractSlider*>(w)->maximum();
            case Prop::Left: return w->x();
            case Prop::Top: return w->y();
            case Prop::Width: return w->width();
            case Prop::Height: return w->height();
            case Prop::Visible: return w->isHidden() ? 0 : 1;
            case Prop::Opacity: return static_cast<PictureBox*>(w)->opacity;
            case Prop::Disabled: return w->testAttribute(Qt::WA_ForceDisabled) ? 1 : 0;
        }
        return 0;
    }

    // The raw value stands while the widget still shows what the write left there; once the user has moved it,
    // the widget's value is the answer.
    int ReadInt(Control& c, Prop prop) {
        const int shown = Shown(c, prop);
        const Raw& raw = c.raw[static_cast<size_t>(prop)];
        return raw.set && raw.shown == shown ? raw.raw : shown;
    }

    // False only for a page that does not exist: the container would show one page and read as another.
    bool WriteInt(Control& c, Prop prop, int value) {
        QWidget* w = c.widget;
        const QSignalBlocker blocker(w);
        switch (prop) {
            case Prop::Selected: static_cast<QAbstractButton*>(w)->setChecked(value != 0); break;
            case Prop::TextColor:
                // The same colour again would only set the same style sheet, which polishes the control anew.
                if (value == c.textColor) break;
                c.textColor = value;
                ApplyTextColor(c);
                break;
            case Prop::CurrentPage: {
                auto* stack = static_cast<QStackedWidget*>(w);
                if (value < 1 || value > stack->count()) return false;
                stack->setCurrentIndex(value - 1);
                break;
            }
            case Prop::Position:
                if (c.kind == Kind::ProgressBar) {
                    auto* bar = static_cast<QProgressBar*>(w);
                    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
                } else {
                    static_cast<QAbstractSlider*>(w)->setValue(value);
                }
                break;
            case Prop::Maximum: {
                // A maximum below the minimum would drag the minimum along; the range shown stays from 0, and a
                // position written past the old range is shown again as far as the new one allows.
                const int position = ReadInt(c, Prop::Position);
                if (c.kind == Kind::ProgressBar) {
                    auto* bar = static_cast<QProgressBar*>(w);
                    bar->setRange(0, std::max(value, 1));  // 0 to 0 would be the busy animation
                    bar->setValue(std::clamp(position, 0, bar->maximum()));
                } else {
                    auto* slider = static_cast<QAbstractSlider*>(w);
                    slider->setRange(0, std::max(value, 0));
                    slider->setValue(position);
                }
                Remember(c, Prop::Position, position);
                break;
            }
            case Prop::Left: w->move(value, w->y()); break;
            case Prop::Top: w->move(w->x(), value); break;
            case Prop::Width: w->resize(std::max(value, 0), w->height()); break;
            case Prop::Height: w->resize(w->width(), std::max(value, 0)); break;
            case Prop::Visible: w->setVisible(value != 0); break;
            case Prop::Opacity:
                static_cast<PictureBox*>(w)->opacity = value;
                w->update();
                break;
            case Prop::Disabled: w->setEnabled(value == 0); break;
        }
        switch (prop) {
            case Prop::Selected:
            case Prop::Visible:
            case Prop::Disabled: Remember(c, prop, value != 0 ? 1 : 0); break;
            default: Remember(c, prop, value);
        }
        return true;
    }

    void Remember(Control& c, Prop prop, int value) {
        c.raw[static_cast<size_t>(prop)] = {true, value, Shown(c, prop)};
    }

    std::optional<Text> ReadText(Ctl ctl) {
        Control* c = Attached(ctl);
        if (!c) return std::nullopt;
        if (!kit::KindHasText(c->kind)) {
            Refuse(ctl, "内容");
            return std::nullopt;
        }
        QString typed;
        if (c->kind == Kind::EditBox) {
            typed = static_cast<QLineEdit*>(c->widget)->text();
        } else if (c->kind == Kind::ComboBox) {
            typed = static_cast<ComboBox*>(c->widget)->Text();
        } else {
            return c->text;
        }
        std::optional<Text> text = FromQString(typed);
        if (!text) {
            ReportProblem(Text("控件 ") + kit::FindControl(ctl)->name + " 的内容含有 GBK 无法表示的字符");
        }
        return text;
    }

    bool WriteText(Ctl ctl, const Text& text) {
        Control* c = Attached(ctl);
        if (!c) return false;
        if (!kit::KindHasText(c->kind)) {
            Refuse(ctl, "内容");
            return false;
        }
        QWidget* w = c->widget;
        const QSignalBlocker blocker(w);
        QString shown = ToQString(text);
        switch (c->kind) {
            case Kind::EditBox:
                static_cast<QLineEdit*>(w)->setText(shown);
                MarkText(w, true);
                return true;
            case Kind::ComboBox:
                static_cast<ComboBox*>(w)->SetText(shown);
                MarkText(w, true);
                return true;
            default: break;
        }
        c->text = text;
        // Lines end in CR LF in the program's texts; the label draws LF alone.
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        switch (c->kind) {
            case Kind::Label: static_cast<QLabel*>(w)->setText(shown); break;
            case Kind::Button: static_cast<QPushButton*>(w)->setText(shown); break;
            case Kind::SuperButton: static_cast<QToolButton*>(w)->setText(shown); break;
            case Kind::GroupBox: static_cast<QGroupBox*>(w)->setTitle(shown); break;
            case Kind::Window: w->setWindowTitle(shown); break;
            default: break;
        }
        return true;
    }

    // A typed text with no GBK form is shown framed in red until it is fixed; reading it gives nothing.
    void MarkText(QWidget* w, bool good) {
        if (w->property("badText").toBool() == !good) return;
        w->setProperty("badText", !good);
        w->setToolTip(good ? QString() : ToQString("这里有无法保存的字符，请改掉它们"));
        w->style()->unpolish(w);
        w->style()->polish(w);
    }

    // A widget not yet polished takes its skin when it is first shown: polishing it here too would work out
    // its style-sheet rules twice, and those of the hidden pages before anyone looks at them.
    void ApplySkin(Control& c, Skin skin) {
        c.skin = skin;
        c.widget->setProperty("skin", QString::fromLatin1(SkinName(skin)));
        if (!c.widget->testAttribute(Qt::WA_WState_Polished)) return;
        c.widget->style()->unpolish(c.widget);
        c.widget->style()->polish(c.widget);
        c.widget->update();
    }
    void ApplyTextColor(Control& c) {
        const QColor color = FromBgr(c.textColor);
        c.widget->setStyleSheet(QStringLiteral("#%1 { color: %2; }").arg(c.widget->objectName(), color.name()));
    }
    void ApplyIcon(Control& c, IconId icon) {
        c.icon = icon;
        auto* button = static_cast<QToolButton*>(c.widget);
        const QSize size = icon == IconId::OfficialActive || icon == IconId::OfficialInactive ||
                                   icon == IconId::OfflineActive || icon == IconId::OfflineInactive
                               ? QSize(16, 15)
                               : QSize(16, 16);
        button->setIconSize(size);
        button->setIcon(QIcon(icons_.Get(icon, size)));
    }

    void Raise(Form form, const Event& event) {
        const kit::EventHandler handler = handlers_[Index(form)];
        if (handler) handler(event);
    }

    QWidget* MakeWidget(const ControlSpec& spec, QWidget* parent) {
        const Form form = kit::FormOf(spec.ctl == Ctl::None ? spec.parent : spec.ctl);
        const Ctl ctl = spec.ctl;
        auto click = [this, form, ctl] { Raise(form, {EventKind::Click, ctl}); };
        auto changed = [this, form, ctl] { Raise(form, {EventKind::Changed, ctl}); };
        switch (spec.kind) {
            case Kind::PageContainer: {
                auto* stack = new QStackedWidget(parent);
                int pages = 0;
                for (const ControlSpec& row : kit::FormControls(form)) {
                    if (row.parent == spec.ctl) pages = std::max(pages, row.page);
                }
                for (int p = 0; p < pages; ++p) {
                    auto* page = new QWidget(stack);
                    // Polished while still empty, so that polishing the window stops at the page: the page's
                    // controls are polished as they are first shown, a hidden page's when it is chosen.
                    page->ensurePolished();
                    stack->addWidget(page);
                }
                return stack;
            }
            case Kind::SuperButton: {
                auto* button = new SuperButton(parent);
                button->setCheckable(true);
                button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
                button->setFocusPolicy(Qt::NoFocus);
                QObject::connect(button, &QAbstractButton::clicked, context_.get(), click);
                return button;
            }
            case Kind::Button: {
                auto* button = new QPushButton(parent);
                button->setFocusPolicy(Qt::NoFocus);
                QObject::connect(button, &QAbstractButton::clicked, context_.get(), click);
                return button;
            }
            case Kind::GroupBox: return new QGroupBox(parent);
            case Kind::Label: {
                auto* label = new QLabel(parent);
                label->setTextFormat(Qt::PlainText);
                // A label of several lines reads from its top; a one-line label sits beside its field.
                const bool lines = spec.rect.height > 40;
                label->setWordWrap(lines);
                label->setAlignment(Qt::AlignLeft | (lines ? Qt::AlignTop : Qt::AlignVCenter));
                return label;
            }
            case Kind::PictureBox: {
                auto* box = new PictureBox(parent);
                box->onClick = click;
                return box;
            }
            case Kind::IconList: {
                auto* list = new IconList(parent);
                list->onChosen = [this, form, ctl](int row) { Raise(form, {EventKind::ItemChosen, ctl, row}); };
                return list;
            }
            case Kind::ScrollBar: {
                QAbstractSlider* slider = nullptr;
                if (spec.rect.width > spec.rect.height) {
                    slider = new QSlider(Qt::Horizontal, parent);
                } else {
                    slider = new QScrollBar(Qt::Vertical, parent);
                    slider->setPageStep(spec.rect.height);
                }
                slider->setFocusPolicy(Qt::NoFocus);
                QObject::connect(slider, &QAbstractSlider::valueChanged, context_.get(), changed);
                return slider;
            }
            case Kind::ProgressBar: {
                auto* bar = new QProgressBar(parent);
                bar->setTextVisible(spec.rect.height >= 20);
                return bar;
            }
            case Kind::EditBox: {
                auto* edit = new QLineEdit(parent);
                if (spec.ctl == Ctl::密码) edit->setEchoMode(QLineEdit::Password);
                QObject::connect(edit, &QLineEdit::textEdited, context_.get(), [this, edit, changed] {
                    MarkText(edit, FromQString(edit->text()).has_value());
                    changed();
                });
                return edit;
            }
            case Kind::ComboBox: {
                auto* combo = new ComboBox(parent);
                // Placed first, so that turning editable does not work out a size of its own for nothing.
                combo->setGeometry(spec.rect.left, spec.rect.top, spec.rect.width, spec.rect.height);
                combo->setInsertPolicy(QComboBox::NoInsert);
                QObject::connect(combo, &QComboBox::activated, context_.get(), changed);
                combo->onLineEdit = [this, combo, changed](QLineEdit* edit) {
                    QObject::connect(edit, &QLineEdit::textEdited, context_.get(), [this, combo, changed] {
                        MarkText(combo, FromQString(combo->currentText()).has_value());
                        changed();
                    });
                };
                return combo;
            }
            case Kind::Window: break;
        }
        return nullptr;
    }

    bool LoadHere(Form form, kit::EventHandler handler) {
        if (windows_[Index(form)]) return false;
        const auto rows = kit::FormControls(form);
        const ControlSpec& top = rows.front();
        QWidget* owner = form == Form::Progress ? windows_[Index(Form::Main)] : nullptr;
        auto* window = new FormWindow(form == Form::Main, owner);
        window->setObjectName(QStringLiteral("form%1").arg(Index(form)));
        window->setFont(UiFont(13));
        window->setStyleSheet(SkinStyleSheet());
        window->move(top.rect.left, top.rect.top);
        window->setFixedSize(top.rect.width, top.rect.height);
        windows_[Index(form)] = window;
        Control& self = controls_[Index(top.ctl)];
        self = Control{};
        self.widget = window;
        self.kind = Kind::Window;
        WriteText(top.ctl, top.caption);

        int unnamed = 0;
        for (const ControlSpec& spec : rows.subspan(1)) {
            QWidget* parent = spec.parent == top.ctl ? window : controls_[Index(spec.parent)].widget;
            if (spec.page > 0) parent = static_cast<QStackedWidget*>(parent)->widget(spec.page - 1);
            QWidget* widget = MakeWidget(spec, parent);
            widget->setObjectName(spec.ctl == Ctl::None ? QStringLiteral("s%1").arg(++unnamed)
                                                        : QStringLiteral("k%1").arg(Index(spec.ctl)));
            widget->setGeometry(spec.rect.left, spec.rect.top, spec.rect.width, spec.rect.height);
            Control scratch;
            Control& c = spec.ctl == Ctl::None ? scratch : controls_[Index(spec.ctl)];
            c = Control{};
            c.widget = widget;
            c.kind = spec.kind;
            ApplySkin(c, spec.skin);
            c.textColor = spec.textColor >= 0 ? spec.textColor : DefaultTextColor(spec.skin);
            if (kit::KindHasProp(spec.kind, Prop::TextColor)) ApplyTextColor(c);
            if (spec.kind == Kind::SuperButton) ApplyIcon(c, spec.icon);
            if (spec.ctl == Ctl::None) {
                static_cast<QLabel*>(widget)->setText(ToQString(spec.caption));
                continue;
            }
            if (kit::KindHasText(spec.kind)) WriteText(spec.ctl, spec.caption);
            if (spec.kind == Kind::ScrollBar || spec.kind == Kind::ProgressBar) {
                WriteInt(c, Prop::Maximum, spec.maximum);
                WriteInt(c, Prop::Position, spec.position);
            }
            if (spec.kind == Kind::PageContainer) WriteInt(c, Prop::CurrentPage, spec.position);
            if (spec.kind == Kind::SuperButton) WriteInt(c, Prop::Selected, spec.selected);
            if (spec.hidden) WriteInt(c, Prop::Visible, 0);
        }
        // Each new widget has asked to be polished on the loop's next turn, the hidden pages' too; the window's
        // showing polishes what it shows, and a page's controls wait until the page is shown.
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            QCoreApplication::removePostedEvents(widget, QEvent::PolishRequest);
        }
        if (form == Form::Main) {
            static_cast<PictureBox*>(controls_[Index(Ctl::图片框_背景)].widget)->picture.background = true;
        }

        window->onClose = [this, form] { CloseHere(form); };
        window->onGone = [this, form] { Detach(form); };
        generation_[Index(form)].fetch_add(1);
        handlers_[Index(form)] = std::move(handler);
        Raise(form, {EventKind::Created, top.ctl});
        if (windows_[Index(form)] == window) window->show();
        return true;
    }

    // Closing is raised once, then the window leaves the kit at once and is deleted when the loop next runs.
    // The progress window goes with the main window, raising its own Closing first.
    void CloseHere(Form form) {
        FormWindow* window = windows_[Index(form)];
        if (!window || closing_[Index(form)]) return;
        closing_[Index(form)] = true;
        if (form == Form::Main && windows_[Index(Form::Progress)]) windows_[Index(Form::Progress)]->close();
        Raise(form, {EventKind::Closing, form == Form::Main ? Ctl::窗口 : Ctl::进度窗口});
        Detach(form);
        window->hide();
        window->deleteLater();
    }

    void Detach(Form form) {
        FormWindow* window = windows_[Index(form)];
        if (!window) return;
        window->onGone = nullptr;
        window->onClose = nullptr;
        windows_[Index(form)] = nullptr;
        closing_[Index(form)] = false;
        handlers_[Index(form)] = nullptr;
        generation_[Index(form)].fetch_add(1);
        for (const ControlSpec& spec : kit::FormControls(form)) {
            if (spec.ctl != Ctl::None) controls_[Index(spec.ctl)] = Control{};
        }
    }

    std::unique_ptr<CallQueue> context_;
    WheelFilter wheel_;
    std::array<Control, static_cast<size_t>(Ctl::Count)> controls_{};
    std::array<FormWindow*, 2> windows_{};
    std::array<kit::EventHandler, 2> handlers_{};
    std::array<bool, 2> closing_{};
    std::array<std::atomic<unsigned>, 2> generation_{};
    std::atomic<bool> stopReads_{false};
    // The tabs change icons at every switch between the same few, and the form and its start-up set most of them
    // twice: each is read from its picture once for the kit's life.
    IconCache icons_;
};

}  // namespace

std::unique_ptr<kit::ControlKit> MakeQtKit() { return std::make_unique<QtKit>(); }

QWidget* WidgetOf(kit::ControlKit& kit, kit::Ctl ctl) {
    auto* qt = dynamic_cast<QtKit*>(&kit);
    QWidget* widget = qt ? qt->Widget(ctl) : nullptr;
    // Whoever acts on a combo box as the user finds it as the user would: with its line edit.
    if (auto* combo = dynamic_cast<ComboBox*>(widget)) combo->Editable();
    return widget;
}

QWidget* WindowOf(kit::ControlKit& kit, kit::Form form) {
    auto* qt = dynamic_cast<QtKit*>(&kit);
    return qt ? qt->Window(form) : nullptr;
}

}  // namespace tavlok::ui
