#include "ui/tform1.h"

#include "ui/key_filter.h"
#include "ui/plot_window.h"
#include "ui/string_grid.h"
#include "ui/window_title.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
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
    QStringList installed;
    for (const QString& family : QFontDatabase::families())
        installed << family.section(QStringLiteral(" ["), 0, 0); // without the foundry
    for (const char* family : {"MS Sans Serif", "Microsoft Sans Serif", "Arial", "Liberation Sans",
                               "Arimo", "Nimbus Sans", "Helvetica", "DejaVu Sans"}) {
        if (installed.contains(QString::fromLatin1(family), Qt::CaseInsensitive))
            return QString::fromLatin1(family);
    }
    return QFont().family();
}

QFont FontOfPixels(int pixels, bool bold = false) {
    QFont font(FormFontFamily());
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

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
    StopItem->setEnabled(false);
    connect(N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(N3, &QAction::triggered, this, &TForm1::N3Click);
    connect(N4, &QAction::triggered, this, &TForm1::N4Click);
    connect(ProfileTableItem, &QAction::triggered, this, &TForm1::ProfileTableItemClick);
    connect(HistoryTableItem, &QAction::triggered, this, &TForm1::HistoryTableItemClick);
    connect(PlotItem, &QAction::triggered, this, &TForm1::PlotItemClick);
    connect(StopItem, &QAction::triggered, this, &TForm1::StopItemClick);

    auto* client = new QWidget(this);
    setCentralWidget(client);

    Label1 = new QLabel(QStringLiteral("Программа расчета нестационарного одномерного "
                                       "температурного поля пластины"),
                        client);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(FontOfPixels(kTitleFontPixels, true));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setWordWrap(true);
    // The label grows downwards when its text needs a second line.
    Label1->setGeometry(8, 9, 715, std::max(20, Label1->heightForWidth(715)));

    GroupBox1 = new QGroupBox(QStringLiteral("Исходные данные"), client);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFont(FontOfPixels(kFrameFontPixels));
    GroupBox1->setGeometry(8, 56, 297, 345);
    StringGrid1 = new TStringGrid(kRowCount, GroupBox1);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setGeometry(8, 40, 273, 281);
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

    setTabOrder(StringGrid1, Button1);
    setTabOrder(Button1, Richedit1);

    OpenDialog1.Filter = QStringLiteral("Данные (*.dn)|*.dn");
    OpenDialog1.DefaultExt = QStringLiteral("dn");
    SaveDialog1.Filter = QStringLiteral("Отчеты (*.doc)|*.doc|Данные (*.dn)|*.dn");
    TableDialog.Filter = QStringLiteral("Таблицы CSV (*.csv)|*.csv");
    TableDialog.DefaultExt = QStringLiteral("csv");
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
    StringGrid1->setCurrentCell(0, TStringGrid::kValueColumn);
    StringGrid1->setFocus();
}

void TForm1::StringGrid1KeyPress(QChar& key) {
    key = FilterGridCharacter(key);
}

void TForm1::SetErrorSink(ErrorSink sink) {
    errorDisplay_.SetSink(std::move(sink));
}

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

SheetTexts TForm1::GridValueTexts() const {
    SheetTexts texts;
    for (int row = 0; row < kRowCount; ++row)
        texts[row] = StringGrid1->CellText(TStringGrid::kValueColumn, row).toStdString();
    return texts;
}

ValueColumn TForm1::GridValueColumn() const {
    ValueColumn values;
    for (int row = 0; row < kRowCount; ++row)
        values[row] = StringGrid1->CellText(TStringGrid::kValueColumn, row);
    return values;
}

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
    if (calculationDepth_ > 0) {
        closePending_ = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    // The program ends with its main window, the plot window with it.
    if (event->isAccepted() && plot_ != nullptr)
        plot_->close();
}
