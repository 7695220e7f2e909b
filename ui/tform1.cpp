#include "ui/tform1.h"

#include "ui/event_pacer.h"
#include "ui/key_filter.h"
#include "ui/plot_nodes.h"
#include "ui/plot_placement.h"
#include "ui/plot_window.h"
#include "ui/result_area.h"
#include "ui/run_time.h"
#include "ui/string_grid.h"
#include "ui/window_title.h"

#include "core/analytic.h"
#include "core/error.h"
#include "core/history.h"
#include "core/report.h"
#include "core/solver.h"
#include "core/time_left.h"
#include "core/time_step.h"
#include "files/csv_table.h"
#include "files/report_file.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>

#include <algorithm>
#include <clocale>
#include <limits>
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

// Shows a calculation's progress on the bar and lets window events through
// between its steps. The bar takes the last step's progress value before
// each event pass, after the last step and when a step fails: setting it
// costs microseconds (text, style and accessibility work), and it is painted
// only during passes anyway. A step costs one store, a count and the
// pacer's countdown. The steps counted, times the time step, are the model
// time the run has reached, and over the duration the share of it done,
// from which the time left is estimated.
class ProgressFollower {
public:
    ProgressFollower(QProgressBar* bar, QLabel* timeLabel, PaintHold* hold, const TInputData& input)
        : bar_(bar), timeLabel_(timeLabel), dt_(TimeStep(input)), share_(StepShare(input)),
          pacer_(WindowEventPacer(hold, [this] { ShowLast(); })) {
        clock_.start();
    }
    ~ProgressFollower() { ShowLast(); }
    ProgressFollower(const ProgressFollower&) = delete;
    ProgressFollower& operator=(const ProgressFollower&) = delete;

    // After every step: a few stores (the pacer counts the steps).
    void Position(const RunProgress& progress) {
        last_ = progress.position;
        work_ = progress.work;
        mostWorkPerStep_ = progress.mostWorkPerStep;
    }
    // The position the last step gave (0 before the first).
    std::int32_t LastPosition() const {
        return last_ == kNoStep ? 0 : static_cast<std::int32_t>(last_);
    }
    // True when waiting events were let through.
    bool Pace() { return pacer_.StepDone(); }
    bool Pause() { return pacer_.Pause(); }
    void Finish() {
        ShowLast();
        pacer_.Finish();
    }
    // The model time after the steps made so far.
    double ModelTime() const {
        return static_cast<double>(static_cast<long double>(pacer_.Steps()) * dt_);
    }

private:
    // Before the first step the bar keeps the position it had.
    static constexpr std::int64_t kNoStep = std::numeric_limits<std::int64_t>::min();

    // Before every pass (a nested calculation in the one before may have
    // moved the bar), after the last step, and on the way out of a failed one.
    void ShowLast() {
        if (last_ != kNoStep) {
            // The bar would ignore a position outside its range; it shows the
            // nearer end instead.
            bar_->setValue(static_cast<int>(std::clamp<std::int64_t>(last_, 0, 100)));
        }
        const qint64 elapsedNs = clock_.nsecsElapsed();
        if (share_ > 0 && mostWorkPerStep_ > 0) {
            // The work done tells the time left how the rest of the run grows.
            estimate_.SetMostWorkPerShare(MostWorkPerShare(mostWorkPerStep_, share_));
            estimate_.Record(static_cast<double>(elapsedNs) * 1e-9,
                             static_cast<double>(pacer_.Steps()) * share_,
                             static_cast<double>(work_));
        }
        // A run that has lasted a while tells its time beside the bar, once
        // a second.
        const qint64 elapsed = elapsedNs / 1000000;
        if (elapsed < kShowTimeAfterMs || elapsed / 1000 == shownSecond_)
            return;
        shownSecond_ = elapsed / 1000;
        timeLabel_->setText(RunTimeText(elapsed, estimate_.Left()));
        timeLabel_->show();
    }

    static constexpr qint64 kShowTimeAfterMs = 2000;

    QProgressBar* bar_;
    QLabel* timeLabel_;
    std::int64_t last_ = kNoStep;
    double dt_;
    double share_;
    TimeLeftEstimate estimate_;
    long long work_ = 0;
    long long mostWorkPerStep_ = 0;
    QElapsedTimer clock_;
    qint64 shownSecond_ = -1;
    EventPacer pacer_;
};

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

namespace {
// Thrown from a progress call to end a calculation the user stopped; not an
// error, so the error display never sees it. It carries the model time the
// run had reached.
struct CalculationStopped {
    double time = 0;
};
} // namespace

void TForm1::Button1Click() {
    EndStopNotice();
    if (++calculationDepth_ == 1) {
        StopItem->setEnabled(true);
        // Esc stops a calculation from wherever the focus is in the program's
        // windows (see eventFilter).
        qApp->installEventFilter(this);
    }
    try {
        errorDisplay_.Run([this] { Calculate(); });
    } catch (const CalculationStopped& stopped) {
        // Nothing of the stopped run stays: the area, the grid and the plot
        // keep what they had, and the bar goes. Where the time was, a notice
        // says that the run was stopped and how far it had come, until the
        // next command. A stop ends the nested runs first: the innermost,
        // whose progress the bar showed, is the one named.
        ProgressBar1->setUpdatesEnabled(true);
        ProgressBar1->hide();
        if (stopNotice_.isEmpty())
            stopNotice_ = StoppedRunText(stopped.time);
        TimeLabel->setText(stopNotice_);
        TimeLabel->show();
        stopNoticeShown_ = true;
    }
    if (--calculationDepth_ == 0) {
        qApp->removeEventFilter(this);
        StopItem->setEnabled(false);
        stopRequested_ = false;
        stopNotice_.clear();
    }
    if (calculationDepth_ == 0 && closePending_) {
        closePending_ = false;
        close();
    }
}

void TForm1::Calculate() {
    ProgressBar1->show();
    // The report shows the texts this calculation parsed, whatever the grid
    // holds by the time it ends.
    const SheetTexts texts = GridValueTexts();
    const TInputData input = ReadInputData(texts);
    PaintHold barHold(ProgressBar1);
    ProgressFollower follower(ProgressBar1, TimeLabel, &barHold, input);
    LiveFeed live(this, input);
    live.FollowPositions([&follower] { return follower.LastPosition(); });
    // A stop comes in with the events let through after a step, or within
    // a long one.
    const auto pause = [this, &follower, &live] {
        if (!follower.Pause())
            return;
        if (stopRequested_)
            throw CalculationStopped{follower.ModelTime()};
        live.Tick();
    };
    RunObserver observer;
    if (stepObserver_) {
        observer.onStep = [&](const RunProgress& progress) {
            follower.Position(progress);
            stepObserver_(std::clamp<std::int32_t>(progress.position, 0, 100));
            if (follower.Pace())
                live.Tick();
            if (stopRequested_)
                throw CalculationStopped{follower.ModelTime()};
        };
    } else {
        observer.onStep = [this, &follower, &live](const RunProgress& progress) {
            follower.Position(progress);
            if (follower.Pace()) {
                if (stopRequested_)
                    throw CalculationStopped{follower.ModelTime()};
                live.Tick();
            }
        };
    }
    observer.onSnapshot = live.Observer();
    observer.onPause = pause;
    std::vector<double> temperatures = ::Calculate(input, RunOptions{}, observer, live.Control()).T;
    barHold.HoldToTheEnd();
    follower.Finish();
    // The result is kept whole for the plot and the tables also when the
    // report does not fit into the area.
    auto result = std::make_shared<CalculationResult>();
    result->input = input;
    result->T = std::move(temperatures);
    result->history = live.TakeHistory();
    result->plotHistory = live.TakePlotHistory();
    lastResult_ = std::move(result);
    live.Done();
    ShowReport(Richedit1, texts, lastResult_->T);
    // A widget hidden while it may not paint leaves its picture on the
    // screen; this calculation's hold, or an outer one's, may still be on.
    ProgressBar1->setUpdatesEnabled(true);
    ProgressBar1->hide();
    TimeLabel->hide();
}

void TForm1::EndStopNotice() {
    if (stopNoticeShown_) {
        stopNoticeShown_ = false;
        TimeLabel->hide();
    }
}

void TForm1::StopItemClick() {
    if (calculationDepth_ > 0)
        stopRequested_ = true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && calculationDepth_ > 0) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto* widget = qobject_cast<QWidget*>(watched);
        // In an open cell editor Esc keeps its meaning: it cancels the edit.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier &&
            widget != nullptr && StringGrid1->Editor() == nullptr &&
            (widget->window() == this || (plot_ != nullptr && widget->window() == plot_))) {
            StopItemClick();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::N2Click() {
    EndStopNotice();
    errorDisplay_.Run([this] {
        SaveDialog1.FilterIndex = 1;
        SaveDialog1.DefaultExt = QStringLiteral("doc");
        if (!SaveDialog1.Execute())
            return;
        SaveReport(SaveDialog1.FileName, Richedit1->toPlainText());
    });
}

void TForm1::N3Click() {
    EndStopNotice();
    errorDisplay_.Run([this] {
        SaveDialog1.FilterIndex = 2;
        SaveDialog1.DefaultExt = QStringLiteral("dn");
        if (!SaveDialog1.Execute())
            return;
        SaveInputData(SaveDialog1.FileName, GridValueColumn());
    });
}

void TForm1::N4Click() {
    EndStopNotice();
    errorDisplay_.Run([this] {
        if (!OpenDialog1.Execute())
            return;
        LoadInputFile(OpenDialog1.FileName);
    });
}

void TForm1::LoadInputFile(const QString& path) {
    errorDisplay_.Run([this, &path] {
        LoadInputData(path, [this](int row, const QString& text) {
            StringGrid1->SetCellText(TStringGrid::kValueColumn, row, text);
        });
    });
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

const CalculationResult& TForm1::ResultToSave() const {
    if (!lastResult_)
        Fail("Таблицу можно сохранить после расчета: расчет еще не выполнялся");
    return *lastResult_;
}

void TForm1::ProfileTableItemClick() {
    EndStopNotice();
    errorDisplay_.Run([this] {
        const CalculationResult& result = ResultToSave();
        if (!TableDialog.Execute())
            return;
        SaveProfileTable(TableDialog.FileName, result.input.H, result.T, result.EndTime(),
                         ExactSolutionOf(result.input));
    });
}

void TForm1::HistoryTableItemClick() {
    EndStopNotice();
    errorDisplay_.Run([this] {
        const CalculationResult& result = ResultToSave();
        if (!TableDialog.Execute())
            return;
        SaveHistoryTable(TableDialog.FileName, result.input.H, result.input.N, result.history,
                         ExactSolutionOf(result.input));
    });
}

void TForm1::PlotItemClick() {
    EndStopNotice();
    errorDisplay_.Run([this] {
        if (plot_ == nullptr) {
            plot_ = new TPlotWindow(
                this, [this](const std::function<void()>& command) { errorDisplay_.Run(command); });
            if (chooser_)
                plot_->SetFileChooser(chooser_);
            PlacePlotWindow();
        }
        // A hidden plot window is not kept up to date: it may still hold a
        // frame of a run that has since failed or been stopped, also when no
        // calculation has finished yet.
        if (!plot_->isVisible())
            ShowLastResult();
        plot_->show();
        plot_->raise();
    });
}

TForm1::LiveFeed::LiveFeed(TForm1* form, const TInputData& input)
    : form_(form), input_(input), run_(++form->runs_), tables_(input.t1) {
    if (const auto settings = ProgramSettings())
        plotHistory_.nodes = ChosenNodes(LoadNodeChoice(*settings), input.H, input.N);
    else
        plotHistory_.nodes = ChosenNodes({}, input.H, input.N);
    clock_.start();
}

TForm1::LiveFeed::~LiveFeed() {
    // A run that failed leaves the plot with the last finished one, which
    // the report still shows.
    if (shown_ && !done_ && form_->plot_ != nullptr && form_->plot_->isVisible())
        form_->ShowLastResult();
}

bool TForm1::LiveFeed::FrameDue() const {
    const TPlotWindow* plot = form_->plot_;
    if (plot == nullptr || !plot->isVisible())
        return false;
    // The first frame too comes when a frame's time has passed since the
    // start: a run shorter than that shows only its result, which follows
    // at once, and a longer one has moved on from t = 0 by then.
    const qint64 interval = std::clamp(kFrameShare * plot->LastFrameCost(),
                                       kLiveInterval * 1'000'000, kLongestInterval * 1'000'000);
    return clock_.nsecsElapsed() >= interval;
}

std::function<void(const RunSnapshot&)> TForm1::LiveFeed::Observer() {
    return [this](const RunSnapshot& snapshot) {
        const double time = snapshot.time;
        const std::span<const double> T = snapshot.T;
        if (lastPosition_)
            tables_.Position(lastPosition_());
        const bool table = tables_.Take(time);
        if (table)
            history_.push_back(SampleOf(time, T));
        // The plot's history takes every snapshot of the tables' and, of the
        // others, enough for a smooth line: some thousand across the run,
        // and denser near its start, where a logarithmic time axis spreads
        // them out.
        const double last = plotHistory_.times.empty() ? 0 : plotHistory_.times.back();
        if (table || time - last >= input_.t1 / 1000 || time >= last * 1.02)
            plotHistory_.Append(time, T);
        if (!FrameDue())
            return;
        if (!exact_)
            exact_ = ExactSolutionOf(input_);
        form_->plot_->ShowLive(run_, input_, exact_, time, T, plotHistory_);
        shown_ = true;
        clock_.restart();
    };
}

void TForm1::LiveFeed::Done() {
    done_ = true;
    if (form_->plot_ != nullptr && form_->plot_->isVisible())
        form_->ShowLastResult(exact_, shown_ ? run_ : 0);
}

void TForm1::PlacePlotWindow() {
    const QScreen* screen = this->screen();
    if (screen == nullptr)
        return;
    // The plot window's frame is taken to be as wide as the main window's.
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    const QSize extra(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QRect place =
        PlotWindowPlace(frame, plot_->size() + extra, plot_->minimumSizeHint() + extra,
                        screen->availableGeometry());
    plot_->resize(place.size() - extra);
    plot_->move(place.topLeft());
}

void TForm1::ShowLastResult(ExactSolution exact, int liveRun) {
    if (!lastResult_) {
        plot_->ShowResult(nullptr, {});
        return;
    }
    if (!exact)
        exact = ExactSolutionOf(lastResult_->input);
    // Where the exact solution does not apply, the input that is the reason.
    plot_->ShowResult(lastResult_, exact,
                      exact ? std::nullopt : AnalyticSolution(lastResult_->input).OutsideRow(),
                      liveRun);
}
