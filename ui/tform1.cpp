/*
 * Builds the main window in code, with fixed pixel geometry, and keeps its input controls
 * consistent. Typed characters pass through a key filter on their way into the grid or the radius
 * field, and the grid's texts are collected row by row as plain or Qt strings. The chosen body and
 * the radius text together decide which controls are enabled and whether the note on a solid body
 * shows. Closing is put off while a calculation is running.
 */
#include "ui/tform1.h"

#include "ui/key_filter.h"
#include "ui/plot_window.h"
#include "ui/string_grid.h"
#include "ui/window_title.h"

#include "core/error.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <clocale>
#include <utility>

namespace {

constexpr int kFormWidth = 750;
constexpr int kFormHeight = 510;
constexpr QPoint kFormPosition{256, 259};
constexpr int kFormFontPixels = 11;  // 8 pt
constexpr int kTitleFontPixels = 16; // 12 pt
constexpr int kFrameFontPixels = 13; // 10 pt
constexpr int kLabelColumnWidth = 180;

// The dialog font of the program where it exists, else the sans serif closest
// to it in width.
QString FormFontFamily() {
    // Qt can list a family together with its foundry, as in "Helvetica [Adobe]"; cutting at " ["
    // leaves "Helvetica", which the list below can match.
    QStringList installed;
    for (const QString& family : QFontDatabase::families())
        installed << family.section(QStringLiteral(" ["), 0, 0); // without the foundry
    // The order is the preference: the first installed name wins, so with both Arial and DejaVu
    // Sans present the result is Arial.
    for (const char* family : {"MS Sans Serif", "Microsoft Sans Serif", "Arial", "Liberation Sans",
                               "Arimo", "Nimbus Sans", "Helvetica", "DejaVu Sans"}) {
        if (installed.contains(QString::fromLatin1(family), Qt::CaseInsensitive))
            return QString::fromLatin1(family);
    }
    // None of the names is installed: fall back on the application's default font.
    return QFont().family();
}

// Sizes are in pixels, not points, so that the text keeps its proportion to the fixed pixel
// geometry whatever the screen's resolution in dots per inch.
QFont FontOfPixels(int pixels, bool bold = false) {
    QFont font(FormFontFamily());
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

// CreateControls must run before FormCreate, which fills the grid created there.
TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent), OpenDialog1(FileDialogKind::Open, this),
      SaveDialog1(FileDialogKind::Save, this), TableDialog(FileDialogKind::Save, this),
      errorDisplay_(this) {
    CreateControls();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
    setObjectName(QStringLiteral("Form1"));
    // The title bar shows nothing; see event() for X11.
    setWindowTitle(QString());
    // CustomizeWindowHint drops the default set of title bar buttons, so only the ones listed
    // appear. There is no maximize button, in keeping with the fixed size set next.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kFormWidth, kFormHeight);
    move(kFormPosition);
    setFont(FontOfPixels(kFormFontPixels));

    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    N1 = MainMenu1->addMenu(QStringLiteral("Меню"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = N1->addAction(QStringLiteral("Сохранить отчет"));
    N2->setObjectName(QStringLiteral("N2"));
    N3 = N1->addAction(QStringLiteral("Сохранить исходные данные"));
    N3->setObjectName(QStringLiteral("N3"));
    N4 = N1->addAction(QStringLiteral("Загрузить исходные данные"));
    N4->setObjectName(QStringLiteral("N4"));
    N1->addSeparator();
    ProfileTableItem = N1->addAction(QStringLiteral("Сохранить профиль температуры (CSV)"));
    ProfileTableItem->setObjectName(QStringLiteral("ProfileTableItem"));
    HistoryTableItem = N1->addAction(QStringLiteral("Сохранить историю температуры (CSV)"));
    HistoryTableItem->setObjectName(QStringLiteral("HistoryTableItem"));
    PlotItem = N1->addAction(QStringLiteral("График"));
    PlotItem->setObjectName(QStringLiteral("PlotItem"));
    N1->addSeparator();
    StopItem = N1->addAction(QStringLiteral("Прервать расчет (Esc)"));
    StopItem->setObjectName(QStringLiteral("StopItem"));
    // Nothing is being calculated yet, so there is nothing to stop.
    StopItem->setEnabled(false);
    connect(N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(N3, &QAction::triggered, this, &TForm1::N3Click);
    connect(N4, &QAction::triggered, this, &TForm1::N4Click);
    connect(ProfileTableItem, &QAction::triggered, this, &TForm1::ProfileTableItemClick);
    connect(HistoryTableItem, &QAction::triggered, this, &TForm1::HistoryTableItemClick);
    connect(PlotItem, &QAction::triggered, this, &TForm1::PlotItemClick);
    connect(StopItem, &QAction::triggered, this, &TForm1::StopItemClick);

    // The controls below are placed relative to this central widget, which starts under the menu
    // bar, so their coordinates do not count the menu's height.
    auto* client = new QWidget(this);
    setCentralWidget(client);

    Label1 = new QLabel(QStringLiteral("Программа расчета нестационарного одномерного "
                                       "температурного поля пластины"),
                        client);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(FontOfPixels(kTitleFontPixels, true));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Font and wrapping have to be set before heightForWidth is asked, since both decide how many
    // lines the text takes. From y = 9 the label has 47 pixels before it meets the frames at y =
    // 56.
    Label1->setWordWrap(true);
    // The label grows downwards when its text needs a second line.
    Label1->setGeometry(8, 9, 715, std::max(20, Label1->heightForWidth(715)));

    GroupBox1 = new QGroupBox(QStringLiteral("Исходные данные"), client);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFont(FontOfPixels(kFrameFontPixels));
    GroupBox1->setGeometry(8, 56, 297, 345);
    StringGrid1 = new TStringGrid(kRowCount, GroupBox1);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    // The two columns are 180 pixels wide each, so at a width of 273 only about 90 pixels of the
    // value column show. The height has room for 11 full rows of 24 pixels; the grid has no scroll
    // bars and ignores scrollTo, so more rows would need a taller grid.
    StringGrid1->setGeometry(8, 40, 273, 281);
    // The grid calls this for a typed character before inserting it, and then inserts whatever the
    // handler has left in key.
    StringGrid1->SetKeyPressHandler([this](QChar& key) { StringGrid1KeyPress(key); });

    Button1 = new QPushButton(QStringLiteral("Расчет"), client);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(640, 416, 89, 33);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);

    GroupBox2 = new QGroupBox(QStringLiteral("Результаты"), client);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setFont(FontOfPixels(kFrameFontPixels));
    GroupBox2->setGeometry(312, 56, 425, 345);
    Richedit1 = new QPlainTextEdit(GroupBox2);
    Richedit1->setObjectName(QStringLiteral("Richedit1"));
    Richedit1->setGeometry(16, 24, 393, 313);
    Richedit1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Richedit1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Richedit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without this, Tab would type a tab into the text and the keyboard could not leave the area
    // that way.
    Richedit1->setTabChangesFocus(true);

    ProgressBar1 = new QProgressBar(client);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(320, 416, 289, 17);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFocusPolicy(Qt::NoFocus);
    ProgressBar1->hide();

    TimeLabel = new QLabel(client);
    TimeLabel->setObjectName(QStringLiteral("TimeLabel"));
    TimeLabel->setGeometry(320, 436, 289, 16);
    TimeLabel->hide();

    // Has to come before the tab order below, which uses BodyBox and RadiusEdit.
    CreateBodyControls(client);

    setTabOrder(StringGrid1, Button1);
    setTabOrder(Button1, Richedit1);
    // The body's controls come last, so that the grid, the button and the
    // result area keep their order.
    setTabOrder(Richedit1, BodyBox);
    setTabOrder(BodyBox, RadiusEdit);

    // A filter is a list of title and pattern pairs separated by "|"; the one for SaveDialog1
    // holds two such pairs.
    OpenDialog1.Filter = QStringLiteral("Данные (*.dn)|*.dn");
    OpenDialog1.DefaultExt = QStringLiteral("dn");
    SaveDialog1.Filter = QStringLiteral("Отчеты (*.doc)|*.doc|Данные (*.dn)|*.dn");
    TableDialog.Filter = QStringLiteral("Таблицы CSV (*.csv)|*.csv");
    TableDialog.DefaultExt = QStringLiteral("csv");
}

namespace {

// Lets through to a line edit only what the grid's key filter lets through
// to a cell, "," turned into ".".
class NumberKeyFilter : public QObject {
public:
    using QObject::QObject;
    // Returning true swallows the key press, false leaves it to the line edit. Pasted text does
    // not come through here as characters, so code that reads the field must still expect text
    // that is no number.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        if (text.size() != 1 || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false; // keys that type no character, and shortcuts
        const QChar typed = text.front();
        // Backspace (8), Enter (13), Escape (27), Delete (127) and Tab can carry a one-character
        // text, so they get past the check above and must be let out before the character filter
        // sees them.
        if (typed == QChar(8) || typed == QChar(13) || typed == QChar(127) || typed == u'\t' ||
            typed == QChar(27))
            return false; // the editing keys keep their meaning here
        const QChar passed = FilterGridCharacter(typed);
        if (passed.isNull())
            return true;
        // The event still carries the original character, so the replacement is inserted by hand
        // and the event swallowed. For "," the field receives "." alone. The cast relies on this
        // filter being installed on line edits only.
        if (passed != typed) {
            static_cast<QLineEdit*>(watched)->insert(QString(passed));
            return true;
        }
        return false;
    }
};

} // namespace

void TForm1::CreateBodyControls(QWidget* client) {
    // Under the frame of the input, from its left to its right edge, in the
    // grid's 10 pt font, centred on the row of the Calculate button: each
    // label and the chooser as wide as their texts (the longest body's title
    // whole), the radius the rest.
    constexpr int kLeft = 16, kRight = 305, kTop = 420, kHeight = 24, kGap = 4, kSpace = 10;
    const QFont font = FontOfPixels(kFrameFontPixels);
    BodyLabel =
        new QLabel(QString::fromUtf8(kBodyLabel.data(), qsizetype(kBodyLabel.size())), client);
    BodyLabel->setObjectName(QStringLiteral("BodyLabel"));
    BodyLabel->setFont(font);
    int x = kLeft;
    // Lays the widgets out from left to right: x is the next free left edge, and each call moves
    // it on by the widget's width and the gap after it. A width taken from sizeHint() is right
    // only once the font and the texts are set.
    const auto place = [&x](QWidget* widget, int width, int after) {
        widget->setGeometry(x, kTop, width, kHeight);
        x += width + after;
    };
    place(BodyLabel, BodyLabel->sizeHint().width(), kGap);
    BodyBox = new QComboBox(client);
    BodyBox->setObjectName(QStringLiteral("BodyBox"));
    BodyBox->setFont(font);
    // ChosenBody and ChooseBody rely on this order: index 0 is the plate, 1 the cylinder and 2 the
    // sphere. A change here has to be made in both of them too.
    for (Body body : {Body::Plate, Body::Cylinder, Body::Sphere}) {
        // A string_view need not end in a null character, so its length is passed along with the
        // pointer.
        const std::string_view title = BodyTitle(body);
        BodyBox->addItem(QString::fromUtf8(title.data(), qsizetype(title.size())));
    }
    place(BodyBox, BodyBox->sizeHint().width(), kSpace);
    BodyLabel->setBuddy(BodyBox);

    RadiusLabel =
        new QLabel(QString::fromUtf8(kRadiusLabel.data(), qsizetype(kRadiusLabel.size())), client);
    RadiusLabel->setObjectName(QStringLiteral("RadiusLabel"));
    RadiusLabel->setFont(font);
    place(RadiusLabel, RadiusLabel->sizeHint().width(), kGap);
    RadiusEdit = new QLineEdit(QStringLiteral("0"), client);
    RadiusEdit->setObjectName(QStringLiteral("RadiusEdit"));
    RadiusEdit->setFont(font);
    // By now x stands after the radius label, so the field ends exactly at 305, the right edge of
    // GroupBox1 (8 + 297).
    place(RadiusEdit, kRight - x, 0);
    // The field is also the filter's parent, so the two are destroyed together.
    RadiusEdit->installEventFilter(new NumberKeyFilter(RadiusEdit));
    RadiusLabel->setBuddy(RadiusEdit);

    SolidBodyNote = new QLabel(client);
    SolidBodyNote->setObjectName(QStringLiteral("SolidBodyNote"));
    SolidBodyNote->setGeometry(kLeft, kTop + kHeight + 6, kRight - kLeft, 16);

    // Connected only now because UpdateBodyControls touches all of these controls. The direct call
    // after it sets the starting state: the first item, the plate, is current, so the radius is
    // disabled and the note hidden.
    connect(BodyBox, &QComboBox::currentIndexChanged, this, [this] { UpdateBodyControls(); });
    connect(RadiusEdit, &QLineEdit::textChanged, this, [this] { UpdateBodyControls(); });
    UpdateBodyControls();
}

// Any index other than 1 or 2, including the -1 of a box with no selection, counts as the plate.
Body TForm1::ChosenBody() const {
    switch (BodyBox->currentIndex()) {
    case 1:
        return Body::Cylinder;
    case 2:
        return Body::Sphere;
    default:
        return Body::Plate;
    }
}

// Both setters trigger UpdateBodyControls when they change something, so the controls need no
// separate refresh. Between the two calls the note may briefly reflect the old radius; the second
// call corrects it. Text set here does not pass the key filter.
void TForm1::ChooseBody(Body body, const QString& radius) {
    BodyBox->setCurrentIndex(body == Body::Cylinder ? 1 : body == Body::Sphere ? 2 : 0);
    RadiusEdit->setText(radius);
}

void TForm1::UpdateBodyControls() {
    const Body body = ChosenBody();
    RadiusEdit->setEnabled(body != Body::Plate);
    RadiusLabel->setEnabled(body != Body::Plate);
    // The note follows the radius as typed; a text that is no number yet
    // says nothing (the calculation names it).
    bool solid = false;
    // The plate has no use for the radius, so its text is not even parsed. For the other bodies
    // the parsed value is compared, not the text, so "0" and "0.0" both mean solid. A parse error
    // is swallowed because this runs on every edit, when half-typed text is normal.
    if (body != Body::Plate) {
        try {
            solid = ParseNumber(RadiusEdit->text().toStdString()) == 0;
        } catch (const AppError&) {
        }
    }
    if (solid) {
        const std::string_view place = SolidNodeZeroPlace(body);
        SolidBodyNote->setText(QStringLiteral("Tf1 и alfa1 не участвуют: ") +
                               QString::fromUtf8(place.data(), qsizetype(place.size())));
    }
    // When hidden, the label keeps its last text; that does no harm, as the text is rewritten
    // above before the note is shown again.
    SolidBodyNote->setVisible(solid);
}

void TForm1::FormCreate() {
    // The decimal separator is "." throughout: the key filter turns "," into
    // it and the core reads and writes numbers with "." only. The C library's
    // number conversions follow the same convention, whatever locale the
    // application object took from the environment.
    std::setlocale(LC_NUMERIC, "C");
    StringGrid1->setColumnWidth(TStringGrid::kLabelColumn, kLabelColumnWidth);
    for (int row = 0; row < kRowCount; ++row) {
        StringGrid1->SetCellText(
            TStringGrid::kLabelColumn, row,
            QString::fromUtf8(kRowLabels[row].data(), qsizetype(kRowLabels[row].size())));
        StringGrid1->SetCellText(TStringGrid::kValueColumn, row, QString());
    }
    // The editor opens only on a current cell of the value column, so one is made current at once
    // and typing can start without a click.
    StringGrid1->setCurrentCell(0, TStringGrid::kValueColumn);
    StringGrid1->setFocus();
}

// FilterGridCharacter returns a null QChar for a character to be discarded, and the grid then
// inserts nothing.
void TForm1::StringGrid1KeyPress(QChar& key) {
    key = FilterGridCharacter(key);
}

void TForm1::SetErrorSink(ErrorSink sink) {
    errorDisplay_.SetSink(std::move(sink));
}

// The chooser is kept in chooser_ as well as handed on, since the plot window may not exist yet;
// one that does exist is switched over at once.
void TForm1::SetFileChooser(const FileChooser& chooser) {
    chooser_ = chooser;
    OpenDialog1.SetChooser(chooser);
    SaveDialog1.SetChooser(chooser);
    TableDialog.SetChooser(chooser);
    if (plot_ != nullptr)
        plot_->SetFileChooser(chooser);
}

void TForm1::SetStepObserver(std::function<void(int)> observer) {
    stepObserver_ = std::move(observer);
}

// Element i is the value cell of row i, in UTF-8. Text still being edited is included, because the
// editor writes each change into its cell.
SheetTexts TForm1::GridValueTexts() const {
    SheetTexts texts;
    for (int row = 0; row < kRowCount; ++row)
        texts[row] = StringGrid1->CellText(TStringGrid::kValueColumn, row).toStdString();
    return texts;
}

// The same cells in the same order as GridValueTexts, but kept as QString.
ValueColumn TForm1::GridValueColumn() const {
    ValueColumn values;
    for (int row = 0; row < kRowCount; ++row)
        values[row] = StringGrid1->CellText(TStringGrid::kValueColumn, row);
    return values;
}

// The base class goes first because its handling is what puts the substitute title in place;
// ShowEmptyTitle run before it would be overwritten. The base class's result is returned
// unchanged.
bool TForm1::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::WinIdChange:
    case QEvent::WindowTitleChange:
        // Qt has just written its substitute for the empty title.
        ShowEmptyTitle(this);
        break;
    case QEvent::Show:
        ShowEmptyTitle(this);
        // The window takes the keyboard when it comes up, also where no
        // window manager gives it: the grid has the focus at start-up.
        activateWindow();
        break;
    default:
        break;
    }
    return handled;
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A window closed now could go away under a calculation still on the call stack. The request
    // is refused and remembered in closePending_; a close() called from code takes this path just
    // as the close button does.
    if (calculationDepth_ > 0) {
        closePending_ = true;
        event->ignore();
        return;
    }
    // The base class settles whether the event is accepted, so the plot window is looked at only
    // afterwards and stays open if the close is refused.
    QMainWindow::closeEvent(event);
    // The program ends with its main window, the plot window with it.
    if (event->isAccepted() && plot_ != nullptr)
        plot_->close();
}
