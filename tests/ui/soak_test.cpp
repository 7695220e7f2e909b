// A soak test of the real window: some thousands of commands in a seeded
// random order (calculations good and bad, nested ones started from the
// progress callback, stops, closes during a run, the file commands with
// files that can and cannot be written, the plot window), each checked
// against a model the test keeps of what the window must show, and the
// window's memory measured after a warm-up and at the end.
//
// PLATEFIELD_SOAK_SEED and PLATEFIELD_SOAK_COMMANDS run it with another seed
// or length; the seed is printed, and a failure prints the command it
// happened in and what that command did.

#include "ui_test_support.h"

#include "ui/error_display.h"
#include "ui/file_dialog.h"
#include "ui/plot_window.h"
#include "ui/run_time.h"
#include "ui/string_grid.h"

#include "core/error.h"
#include "core/report.h"
#include "core/solver.h"
#include "core/time_step.h"
#include "files/data_file.h"
#include "files/file_errors.h"
#include "files/report_file.h"
#include "files/result_area_text.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define PLATEFIELD_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLATEFIELD_SOAK_ASAN 1
#endif
#endif

#if !defined(PLATEFIELD_SOAK_ASAN) && defined(__GLIBC__)
#define PLATEFIELD_SOAK_HEAP 1
#include <malloc.h>
#endif

namespace {

constexpr quint64 kDefaultSeed = 20240611;
// A command costs some 16 ms in the optimised build and 35-50 ms under
// AddressSanitizer (most of it the plot window's charts and the exact
// solution while the plot is open), measured on an otherwise idle two-core
// machine: some 40 and 60 seconds, up to twice that beside another test.
#if defined(PLATEFIELD_SOAK_ASAN)
constexpr int kDefaultCommands = 1500;
#else
constexpr int kDefaultCommands = 2500;
#endif
// What may grow from the end of the warm-up to the end, measured with a new
// window in the same state: runs of 1500 to 3000 commands stayed within
// 10 KiB of heap and 0.3 MiB of resident set. 128 KiB of heap is what a
// leak of some 65 bytes per command would add over the 2000 commands
// measured.
constexpr qint64 kHeapGrowthKiB = 128;
constexpr qint64 kResidentGrowthKiB = 2048;
// Calculations nest at most this deep.
constexpr int kMaxDepth = 3;

// What the core makes of a sheet, as the window must show it.
struct Prediction {
    std::optional<QString> message; // as the error display shows it
    bool finishes = false;          // the run ends with a result (it may not fit the area)
    std::vector<double> T;
    std::size_t snapshots = 0;
    int steps = 0; // progress calls before the end or the failure
    QString area;  // the result area after a finished run
    double dt = 0; // the time step, for the model time a stop reaches
};

Prediction Predict(const QStringList& values) {
    SheetTexts texts;
    for (int row = 0; row < kRowCount; ++row)
        texts[row] = values.value(row).toStdString();
    Prediction p;
    try {
        const TInputData input = ReadInputData(texts);
        p.dt = TimeStep(input);
        RunObserver counting;
        counting.onStep = [&](const RunProgress&) { ++p.steps; };
        counting.onSnapshot = [&](const RunSnapshot&) { ++p.snapshots; };
        p.T = ::Calculate(input, RunOptions{}, counting).T;
        p.finishes = true;
        ResultAreaText fitting;
        const bool whole = WriteReport(kRowLabels, texts, p.T,
                                       [&](std::string_view line) { return fitting.Append(line); });
        p.area = fitting.text();
        if (!whole)
            p.message = DisplayedMessage(QString::fromUtf8(
                kResultAreaFullMessage.data(), qsizetype(kResultAreaFullMessage.size())));
    } catch (const AppError& error) {
        p.message = DisplayedMessage(QString::fromStdString(error.what()));
    }
    return p;
}

// The resident set of the process.
qint64 ResidentKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE) / 1024;
}

// The QObjects reachable from the application and its windows.
qsizetype LiveObjects() {
    qsizetype count = qApp->findChildren<QObject*>().size();
    for (const QWidget* window : QApplication::topLevelWidgets())
        count += 1 + window->findChildren<QObject*>().size();
    return count;
}

struct Footprint {
    qsizetype widgets = 0;
    qsizetype objects = 0;
    qint64 residentKiB = 0;
    qint64 heapKiB = -1; // the allocator's bytes in use, where it can tell
};

// The offscreen platform says so each time a window is raised or resized
// to its contents: thousands of lines that would bury the soak's own.
QtMessageHandler gPreviousHandler = nullptr;
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith("This plugin does not support"))
        return;
    gPreviousHandler(type, context, message);
}

enum class Target { Good, MissingFolder, Folder, DeviceFull, Cancel, MissingFile };

enum class Inner {
    Nested,
    Stop,
    Close,
    PlotOpen,
    PlotClose,
    SaveData,
    LoadData,
    SaveReport,
    SaveTable,
    ChangeGrid,
    Picture
};

} // namespace

class SoakTest : public QObject {
    Q_OBJECT

private:
    // One calculation in progress: what it must give, its steps so far and
    // what the test does at which of them.
    struct Run {
        Prediction expected;
        int step = 0;
        std::vector<std::pair<int, Inner>> plan;
        std::size_t next = 0;
        int stoppedAt = 0; // the step at which this run or a nested one was stopped
        // Started after a stop in the same event pass (a click on Calculate
        // right after Esc): the stop still holds, and ends it after its
        // first step.
        bool afterStop = false;
    };

    // What the window must show.
    struct Model {
        QStringList grid = QStringList(kRowCount, QString());
        QString area;
        SharedResult last;
        // Every calculation shows the bar; one that ends or is stopped hides
        // it, one that fails leaves it as it is, in sight where the failure
        // found it (or hidden when a nested one has ended meanwhile).
        bool bar = false;
        // After a stop, until the next command of the window, the time
        // under the bar gives way to the notice of the stop; empty when
        // there is none.
        QString notice;
        // A run was stopped since the last result: an open plot keeps the
        // stopped run's field until another run takes its place (a run that
        // fails gives the plot back to the last result).
        bool stopped = false;
    };

    std::mt19937_64 rng_;
    QTemporaryDir folder_;
    bool deviceFull_ = false;
    CapturedErrors errors_;
    QStringList expectedMessages_;
    std::unique_ptr<TForm1> form_;
    Model model_;
    std::optional<QString> answer_;
    int asked_ = 0;
    std::vector<Run*> runs_;
    bool stopPending_ = false;
    // The notice of the present stop: the model time of the first run it
    // ended, the innermost.
    QString stopNotice_;
    bool closePending_ = false;
    bool planning_ = true;
    std::map<QString, QStringList> savedData_;
    QStringList trace_;
    int forms_ = 0;
    std::map<QString, int> tally_; // what the soak did, for its summary

    // --- randomness -------------------------------------------------------

    int Below(int n) { return int(rng_() % quint64(n)); }
    bool Chance(int percent) { return Below(100) < percent; }
    double Uniform(double from, double to) {
        return from + (to - from) * double(rng_() >> 11) * 0x1.0p-53;
    }
    template <class T> T Pick(std::initializer_list<std::pair<T, int>> weighted) {
        int total = 0;
        for (const auto& [value, weight] : weighted)
            total += weight;
        int at = Below(total);
        for (const auto& [value, weight] : weighted) {
            if (at < weight)
                return value;
            at -= weight;
        }
        return weighted.begin()->first;
    }

    static QString Number(double v) { return QString::number(v, 'g', 5); }
    // A number text as a user may type it: now and then with spaces around.
    QString Typed(double v) {
        const QString text = Number(v);
        return Chance(10) ? QStringLiteral(" %1 ").arg(text) : text;
    }

    // A plate of `intervals` intervals that runs for about `steps` steps.
    QStringList PlateSheet(int intervals, int steps) {
        const double H = Uniform(0.5, 5), p = Uniform(0.5, 5), c = Uniform(0.5, 5);
        const double L = Uniform(0.5, 5);
        const double a1 = Chance(10) ? 0 : Uniform(0.5, 50);
        const double a2 = Chance(10) ? 0 : Uniform(0.5, 50);
        QStringList sheet{Typed(Uniform(-50, 150)),
                          Typed(Uniform(-50, 150)),
                          Typed(Uniform(-50, 150)),
                          Typed(a1),
                          Typed(a2),
                          Typed(H),
                          Typed(p),
                          Typed(c),
                          Typed(L),
                          QString(),
                          QString::number(intervals)};
        // The time step the solver takes, from the values as typed.
        const double dx = Number(H).toDouble() / intervals;
        const double dt =
            0.4 * Number(p).toDouble() * Number(c).toDouble() * dx * dx /
            (std::max(Number(a1).toDouble(), Number(a2).toDouble()) * dx + Number(L).toDouble());
        // A negative duration makes a single step.
        sheet[9] = intervals <= 40 && Chance(3) ? QStringLiteral("-1") : Number(dt * steps);
        return sheet;
    }
    QStringList SmallPlate() { return PlateSheet(1 + Below(40), 1 + Below(200)); }
    QStringList LargePlate() {
        return PlateSheet(Chance(50) ? 400 + Below(700) : 1500 + Below(600), 100 + Below(2400));
    }
    // From some 3000 nodes on the report no longer fits the result area
    // (where the nodes still at the start temperature have short texts,
    // only from some 3500). Some hundred steps: after only a few the exact
    // solution, which the plot and the tables show, would need thousands of
    // terms at every node.
    QStringList LongReportPlate() { return PlateSheet(2500 + Below(2000), 50 + Below(250)); }
    QStringList InvalidSheet() {
        QStringList sheet = SmallPlate();
        switch (Below(6)) {
        case 0: {
            static const QStringList bad{"abc", "1,5", "",        "1e5000", "--1", "0x1G",
                                         "1 2", "+-3", "Цельсия", ".",      "-",   "1e3e"};
            sheet[Below(kRowCount)] = bad[Below(int(bad.size()))];
            break;
        }
        case 1:
            sheet[10] = QString::number(-1 - Below(20)); // no nodes
            break;
        case 2:
            sheet[5] = Chance(50) ? "0" : "-0"; // H = 0
            break;
        case 3:
            sheet[10] = Chance(50) ? "2.5" : "1e3"; // not an integer
            break;
        default:
            // Overflows some steps in: a huge start against a negative
            // heat-transfer coefficient.
            sheet = {Number(Uniform(1, 9)) + "e300",
                     "300",
                     "-20",
                     "45.5",
                     "-3000",
                     "20",
                     "7.8",
                     "0.46",
                     "0.5",
                     "30",
                     QString::number(2 + Below(8))};
            break;
        }
        return sheet;
    }
    QStringList DataTexts() {
        static const QStringList texts{"20", "1,5", "2,5,3", " 7 ", "Цельсия",
                                       "",   "-.",  "1e",    "$10", "abc"};
        QStringList sheet = SmallPlate();
        for (int i = Below(4); i > 0; --i)
            sheet[Below(kRowCount)] = texts[Below(int(texts.size()))];
        return sheet;
    }

    // --- the model's view of the window ----------------------------------

    void Note(const QString& what) { trace_ << QString(2 * int(runs_.size()), u' ') + what; }
    void Count(const QString& what) { ++tally_[what]; }

    QStringList ErrorTexts() const {
        QStringList texts;
        for (const auto& [caption, text] : errors_)
            texts << text;
        return texts;
    }

    void CheckState() {
        QCOMPARE(ValueColumnOf(*form_), model_.grid);
        QCOMPARE(form_->LastResult(), model_.last);
        QCOMPARE(form_->Richedit1->toPlainText(), model_.area);
        QCOMPARE(ErrorTexts(), expectedMessages_);
        const QString caption = ApplicationTitle(QCoreApplication::applicationFilePath());
        for (const auto& [shown, text] : errors_)
            QCOMPARE(shown, caption);
        QCOMPARE(form_->ProgressBar1->isHidden(), !model_.bar);
        QCOMPARE(form_->StopItem->isEnabled(), !runs_.empty());
        if (!model_.notice.isEmpty()) {
            QVERIFY(!form_->TimeLabel->isHidden());
            QCOMPARE(form_->TimeLabel->text(), model_.notice);
        } else {
            QVERIFY(form_->TimeLabel->isHidden() ||
                    !form_->TimeLabel->text().startsWith("Расчет прерван"));
        }
        if (!runs_.empty())
            return;
        // The plot ends on the result the report shows.
        const TPlotWindow* plot = form_->PlotWindow();
        if (plot != nullptr && plot->isVisible()) {
            if (model_.stopped && plot->DeviationLabel->text().startsWith("Расчет прерван")) {
                // The stopped run's field (its bits are another test's).
                QVERIFY(!plot->ComputedProfile->points().isEmpty());
            } else if (model_.last) {
                QCOMPARE(plot->ComputedProfile->points().back().y(), model_.last->T.back());
                QVERIFY(!plot->DeviationLabel->text().startsWith("Идет расчет"));
            } else {
                QCOMPARE(plot->DeviationLabel->text(), QString("Расчет еще не выполнялся."));
            }
        }
        // A failed or cancelled save leaves no file of its own behind.
        QCOMPARE(QDir(folder_.path()).entryList({".platefield-*"}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    void SetGrid(const QStringList& sheet) {
        SetValueColumn(*form_, sheet);
        model_.grid = sheet;
    }

    void NewForm() {
        form_.reset();
        errors_.clear();
        form_ = MakeShownForm(&errors_);
        form_->SetFileChooser([this](const FileDialogRequest&) {
            ++asked_;
            return answer_;
        });
        form_->SetStepObserver([this](int position) { OnStep(position); });
        model_ = Model();
        expectedMessages_.clear();
        ++forms_;
    }

    // --- calculations -----------------------------------------------------

    void OnStep(int position) {
        QVERIFY2(!runs_.empty(), "a step outside a calculation");
        QVERIFY(position >= 0 && position <= 100);
        Run& run = *runs_.back();
        QVERIFY2(!stopPending_ || (run.afterStop && run.step == 0), "a step after the stop");
        ++run.step;
        if (stopPending_) {
            run.stoppedAt = run.step;
            return;
        }
        while (run.next < run.plan.size() && run.plan[run.next].first <= run.step) {
            if (QTest::currentTestFailed())
                return;
            DoInner(run.plan[run.next++].second);
            if (stopPending_) {
                run.stoppedAt = run.step;
                return;
            }
        }
    }

    void Plan(Run& run) {
        const int depth = int(runs_.size()); // of the runs this one is nested in
        if (!planning_ || run.afterStop || run.expected.steps == 0 || !Chance(depth == 0 ? 40 : 25))
            return;
        for (int i = 1 + Below(2); i > 0; --i) {
            Inner inner = Pick<Inner>({{Inner::Nested, depth + 1 < kMaxDepth ? 30 : 0},
                                       {Inner::Stop, 12},
                                       {Inner::Close, 3},
                                       {Inner::PlotOpen, 3},
                                       {Inner::PlotClose, 6},
                                       {Inner::SaveData, 4},
                                       {Inner::LoadData, 4},
                                       {Inner::SaveReport, 3},
                                       {Inner::SaveTable, 4},
                                       {Inner::ChangeGrid, 6},
                                       {Inner::Picture, 1}});
            run.plan.emplace_back(1 + Below(run.expected.steps), inner);
        }
        std::sort(run.plan.begin(), run.plan.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    void Calculate(const QStringList& sheet) {
        model_.notice.clear();
        SetGrid(sheet);
        Run run;
        run.expected = Predict(model_.grid);
        run.afterStop = stopPending_;
        model_.bar = true;
        Plan(run);
        Note(QStringLiteral("calculate {%1}: %2 steps, %3%4")
                 .arg(model_.grid.join(u'|'))
                 .arg(run.expected.steps)
                 .arg(run.expected.finishes ? "a result" : "no result")
                 .arg(run.expected.message ? ", " + *run.expected.message : QString()));
        Count(runs_.empty() ? "calculations" : "nested calculations");
        runs_.push_back(&run);
        if (Chance(50))
            form_->Button1->click();
        else
            form_->Button1Click();
        runs_.pop_back();
        if (QTest::currentTestFailed())
            return;
        // A run started after the stop is ended by it once it makes a step.
        if (stopPending_ && (!run.afterStop || run.expected.steps > 0)) {
            Note(QStringLiteral("stopped at step %1").arg(run.stoppedAt));
            QCOMPARE(run.step, run.stoppedAt);
            model_.bar = false;
            if (stopNotice_.isEmpty()) {
                stopNotice_ = StoppedRunText(
                    static_cast<double>(static_cast<long double>(run.stoppedAt) * run.expected.dt));
            }
            model_.notice = stopNotice_;
            model_.stopped = true;
            Count("runs stopped");
        } else {
            QCOMPARE(run.step, run.expected.steps);
            if (run.expected.finishes) {
                const SharedResult result = form_->LastResult();
                QVERIFY(result != nullptr && result != model_.last);
                QCOMPARE(result->T.size(), std::size_t(result->input.N) + 1);
                QCOMPARE(result->T.size(), run.expected.T.size());
                QVERIFY(std::memcmp(result->T.data(), run.expected.T.data(),
                                    result->T.size() * sizeof(double)) == 0);
                QCOMPARE(result->history.size(), run.expected.snapshots);
                model_.last = result;
                model_.stopped = false;
                model_.area = run.expected.area;
                QVERIFY(form_->Richedit1->toPlainText().startsWith("ИСХОДНЫЕ ДАННЫЕ:\n"));
            }
            if (run.expected.message)
                expectedMessages_ << *run.expected.message;
            else
                model_.bar = false;
            Count(!run.expected.finishes ? "runs failed"
                  : run.expected.message ? "results too long for the area"
                                         : "results");
        }
        CheckState();
        if (!runs_.empty())
            return;
        stopPending_ = false;
        stopNotice_.clear();
        if (closePending_) {
            closePending_ = false;
            Note("closed once the calculation returned");
            QVERIFY(!form_->isVisible());
            if (form_->PlotWindow() != nullptr)
                QVERIFY(!form_->PlotWindow()->isVisible());
            NewForm();
        }
    }

    void Stop() {
        QVERIFY(form_->StopItem->isEnabled());
        QWidget* focus = QApplication::focusWidget();
        const bool inProgram = focus != nullptr && (focus->window() == form_.get() ||
                                                    focus->window() == form_->PlotWindow());
        if (Chance(50) && inProgram && form_->StringGrid1->Editor() == nullptr) {
            Note("Esc to " + focus->objectName() + " " + focus->metaObject()->className());
            Count("stops by Esc");
            QTest::keyClick(focus, Qt::Key_Escape);
        } else {
            Note("stop from the menu");
            Count("stops from the menu");
            form_->StopItem->trigger();
        }
        stopPending_ = true;
    }

    void DoInner(Inner inner) {
        switch (inner) {
        case Inner::Nested: {
            const QStringList outer = model_.grid;
            Calculate(Chance(75) ? SmallPlate() : InvalidSheet());
            if (Chance(50) && !stopPending_)
                SetGrid(outer);
            break;
        }
        case Inner::Stop:
            Stop();
            if (int(runs_.size()) < kMaxDepth && Chance(15)) {
                Note("calculate right after the stop");
                Count("calculations right after a stop");
                Calculate(SmallPlate());
            }
            break;
        case Inner::Close:
            Note("close");
            Count("closes during a calculation");
            form_->close();
            QVERIFY(form_->isVisible());
            closePending_ = true;
            break;
        case Inner::PlotOpen:
            OpenPlot();
            break;
        case Inner::PlotClose:
            ClosePlot();
            break;
        case Inner::SaveData:
            SaveData(PickTarget(true));
            break;
        case Inner::LoadData:
            LoadData(PickTarget(false));
            break;
        case Inner::SaveReport:
            SaveReport(PickTarget(true));
            break;
        case Inner::SaveTable:
            SaveTable(Chance(50), PickTarget(true));
            break;
        case Inner::ChangeGrid:
            Note("change the grid");
            SetGrid(Chance(50) ? SmallPlate() : InvalidSheet());
            break;
        case Inner::Picture:
            SavePicture(Chance(50), PickTarget(true));
            break;
        }
        CheckState();
    }

    // --- files ------------------------------------------------------------

    Target PickTarget(bool save) {
        return Pick<Target>({{Target::Good, 70},
                             {Target::MissingFolder, 6},
                             {Target::Folder, 6},
                             {Target::DeviceFull, deviceFull_ && save ? 6 : 0},
                             {Target::MissingFile, save ? 0 : 6},
                             {Target::Cancel, 6}});
    }

    // Sets the chooser's answer for the target; the path the command uses
    // (with the default extension), empty on cancel.
    QString Answer(Target target, const QString& extension) {
        QString name;
        switch (target) {
        case Target::Good:
            name = QStringLiteral("file%1").arg(Below(4));
            answer_ = folder_.filePath(Chance(30) ? name : name + '.' + extension);
            return folder_.filePath(name + '.' + extension);
        case Target::MissingFolder:
            name = "nowhere/file." + extension;
            break;
        case Target::Folder:
            name = "folder." + extension;
            break;
        case Target::DeviceFull:
            name = "full." + extension;
            break;
        case Target::MissingFile:
            name = "absent." + extension;
            break;
        case Target::Cancel:
            answer_.reset();
            return QString();
        }
        answer_ = folder_.filePath(name);
        return *answer_;
    }

    // The message of a failed save into the target by the data, table and
    // picture commands.
    static QString SaveFailure(Target target) {
        switch (target) {
        case Target::MissingFolder:
            return "Invalid filename.";
        case Target::Folder:
            return "File access denied.";
        case Target::DeviceFull:
            return "I/O error 112.";
        default:
            return QString();
        }
    }

    static const char* Named(Target target) {
        static const char* names[] = {"a good file", "a missing folder", "a folder",
                                      "/dev/full",   "cancel",           "a missing file"};
        return names[int(target)];
    }

    void Expect(int asked, const QString& message) {
        Count(message.isEmpty() ? "file commands without a message" : "file commands failed");
        QCOMPARE(asked_, asked);
        if (!message.isEmpty())
            expectedMessages_ << message;
    }

    void SaveData(Target target) {
        const QString path = Answer(target, "dn");
        Note(QStringLiteral("save data: %1").arg(Named(target)));
        model_.notice.clear();
        const int asked = asked_ + 1;
        form_->N3->trigger();
        Expect(asked, SaveFailure(target));
        if (target == Target::Good) {
            QCOMPARE(FileBytes(path), EncodeDataFile(ColumnOf(model_.grid)));
            savedData_[path] = model_.grid;
        }
    }

    void LoadData(Target target) {
        QString path = Answer(target, "dn");
        if (target == Target::Good) {
            if (savedData_.empty()) {
                target = Target::MissingFile;
                path = Answer(target, "dn");
            } else {
                auto saved = savedData_.begin();
                std::advance(saved, Below(int(savedData_.size())));
                path = saved->first;
                answer_ = path;
            }
        }
        Note(QStringLiteral("load data: %1 %2").arg(Named(target), path));
        model_.notice.clear();
        const int asked = asked_ + 1;
        form_->N4->trigger();
        switch (target) {
        case Target::Good:
            Expect(asked, QString());
            model_.grid.clear();
            for (const QString& text : savedData_[path])
                model_.grid << CommaToSeparator(text);
            break;
        case Target::MissingFile:
            Expect(asked, "File not found.");
            break;
        default:
            Expect(asked, SaveFailure(target));
            break;
        }
    }

    void SaveReport(Target target) {
        const QString path = Answer(target, "doc");
        Note(QStringLiteral("save the report: %1").arg(Named(target)));
        model_.notice.clear();
        const int asked = asked_ + 1;
        form_->N2->trigger();
        const auto cannotCreate = [&](int error) {
            return QStringLiteral("Cannot create file \"%1\". %2.")
                .arg(path, QString::fromStdString(SystemErrorText(error)));
        };
        switch (target) {
        case Target::Good:
            Expect(asked, QString());
            QCOMPARE(FileBytes(path), RtfDocument(model_.area));
            break;
        case Target::MissingFolder:
            Expect(asked, cannotCreate(ENOENT));
            break;
        case Target::Folder:
            Expect(asked, cannotCreate(EISDIR));
            break;
        case Target::DeviceFull:
            Expect(asked, "Failed to Save Stream.");
            break;
        default:
            Expect(asked, QString());
            break;
        }
    }

    void SaveTable(bool profile, Target target) {
        const QString path = Answer(target, "csv");
        Note(QStringLiteral("save the %1 table: %2")
                 .arg(profile ? "profile" : "history", Named(target)));
        const int asked = asked_ + (model_.last ? 1 : 0);
        model_.notice.clear();
        (profile ? form_->ProfileTableItem : form_->HistoryTableItem)->trigger();
        if (!model_.last) {
            Expect(asked, "Таблицу можно сохранить после расчета: расчет еще не выполнялся.");
            return;
        }
        Expect(asked, SaveFailure(target));
        if (target == Target::Good) {
            const QList<QByteArray> lines = FileBytes(path).split('\n');
            QCOMPARE(lines.back(), QByteArray()); // every row ends with CR LF
            const std::size_t rows = profile ? model_.last->T.size() : model_.last->history.size();
            QCOMPARE(std::size_t(lines.size()), rows + 2); // a header, the rows, the end
            QVERIFY(lines.front().startsWith(profile ? "i,x,T,T_exact\r" : "time,T_0,"));
        }
    }

    // --- the plot window --------------------------------------------------

    void OpenPlot() {
        Note("open the plot");
        model_.notice.clear();
        Count("plot opened");
        form_->PlotItem->trigger();
        QVERIFY(form_->PlotWindow() != nullptr);
        QVERIFY(form_->PlotWindow()->isVisible());
    }

    void ClosePlot() {
        Note("close the plot");
        if (TPlotWindow* plot = form_->PlotWindow()) {
            plot->close();
            QVERIFY(!plot->isVisible());
        }
    }

    void SavePicture(bool png, Target target) {
        if (form_->PlotWindow() == nullptr)
            OpenPlot();
        const QString path = Answer(target, png ? "png" : "svg");
        Note(QStringLiteral("save the plot as %1: %2").arg(png ? "PNG" : "SVG", Named(target)));
        const int asked = asked_ + 1;
        if (png)
            form_->PlotWindow()->SavePng();
        else
            form_->PlotWindow()->SaveSvg();
        Expect(asked, SaveFailure(target));
        if (target != Target::Good)
            return;
        if (png)
            QVERIFY(!QImage(path).isNull());
        else
            QVERIFY(QSvgRenderer(path).isValid());
    }

    // --- the commands -----------------------------------------------------

    void Command() {
        enum Top {
            Small,
            Large,
            Invalid,
            LongReport,
            Save,
            Load,
            RoundTrip,
            Report,
            Table,
            PlotOpen,
            PlotClose,
            Picture,
            StopIdle,
            CloseIdle
        };
        switch (Pick<Top>({{Small, 30},
                           {Large, 3},
                           {Invalid, 10},
                           {LongReport, 1},
                           {Save, 6},
                           {Load, 6},
                           {RoundTrip, 4},
                           {Report, 5},
                           {Table, 6},
                           {PlotOpen, 2},
                           {PlotClose, 6},
                           {Picture, 1},
                           {StopIdle, 1},
                           {CloseIdle, 1}})) {
        case Small:
            Calculate(SmallPlate());
            break;
        case Large:
            Calculate(LargePlate());
            break;
        case Invalid:
            Calculate(InvalidSheet());
            break;
        case LongReport:
            Calculate(LongReportPlate());
            break;
        case Save:
            SaveData(PickTarget(true));
            break;
        case Load:
            LoadData(PickTarget(false));
            break;
        case RoundTrip: {
            SetGrid(DataTexts());
            SaveData(Target::Good);
            SetGrid(SmallPlate());
            LoadData(Target::Good);
            break;
        }
        case Report:
            SaveReport(PickTarget(true));
            break;
        case Table:
            SaveTable(Chance(50), PickTarget(true));
            break;
        case PlotOpen:
            OpenPlot();
            break;
        case PlotClose:
            ClosePlot();
            break;
        case Picture:
            SavePicture(Chance(50), PickTarget(true));
            break;
        case StopIdle:
            // Nothing runs: neither the menu nor Esc does anything.
            Note("stop while nothing runs");
            form_->StopItem->trigger();
            QTest::keyClick(form_.get(), Qt::Key_Escape);
            break;
        case CloseIdle:
            Note("close while nothing runs");
            form_->close();
            QVERIFY(!form_->isVisible());
            NewForm();
            break;
        }
        CheckState();
    }

    // The plot window made and closed, one small result, everything posted
    // handled and deleted: the state of every measurement.
    void Settle() {
        planning_ = false;
        if (form_->PlotWindow() == nullptr)
            OpenPlot();
        ClosePlot();
        Calculate(SmallSheet());
        planning_ = true;
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Footprint Measure() {
        Settle();
        Footprint footprint;
        footprint.widgets = QApplication::allWidgets().size();
        footprint.objects = LiveObjects();
        // A window keeps capacity from its past (the text document of a long
        // report, the charts' caches): some MiB that vary with what it
        // showed last, but end with it. What must not grow is measured with
        // a new window in the same state, after the old one is gone.
        NewForm();
        Settle();
        QPixmapCache::clear();
#if defined(PLATEFIELD_SOAK_HEAP)
        malloc_trim(0);
        const struct mallinfo2 heap = mallinfo2();
        footprint.heapKiB = qint64((heap.uordblks + heap.hblkhd) / 1024);
#endif
        footprint.residentKiB = ResidentKiB();
        return footprint;
    }

private slots:
    void soak() {
        bool ok = false;
        const quint64 parsed = qEnvironmentVariable("PLATEFIELD_SOAK_SEED").toULongLong(&ok);
        const quint64 seed = ok ? parsed : kDefaultSeed;
        const int commands =
            std::max(2, qEnvironmentVariableIntValue("PLATEFIELD_SOAK_COMMANDS", &ok));
        const int count = ok ? commands : kDefaultCommands;
        qInfo("soak: seed %llu, %d commands (PLATEFIELD_SOAK_SEED, PLATEFIELD_SOAK_COMMANDS)",
              static_cast<unsigned long long>(seed), count);
        rng_.seed(seed);
        gPreviousHandler = qInstallMessageHandler(QuietHandler);
        const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(gPreviousHandler); });

        QVERIFY(folder_.isValid());
        // A device that takes no byte: every write to it fails with ENOSPC.
        deviceFull_ = QFile::exists("/dev/full");
        for (const char* extension : {"dn", "doc", "csv", "png", "svg"}) {
            QVERIFY(QDir(folder_.path()).mkdir(QStringLiteral("folder.%1").arg(extension)));
            if (deviceFull_)
                QVERIFY(QFile::link("/dev/full",
                                    folder_.filePath(QStringLiteral("full.%1").arg(extension))));
        }
        NewForm();
        // QTest makes its keyboard at the first key it sends.
        QTest::keyClick(form_.get(), Qt::Key_Escape);

        // The first fifth warms up the caches of Qt, the fonts and the
        // allocator; from then on nothing may grow.
        const int warmUp = std::max(1, count / 5);
        Footprint before;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < count; ++i) {
            trace_.clear();
            Command();
            QCoreApplication::processEvents();
            if (QTest::currentTestFailed()) {
                qWarning("soak: failed in command %d of seed %llu, which did:\n%s", i,
                         static_cast<unsigned long long>(seed), qPrintable(trace_.join(u'\n')));
                return;
            }
            if (i + 1 == warmUp)
                before = Measure();
        }
        const Footprint after = Measure();
        QVERIFY(!QTest::currentTestFailed());
        qInfo("soak: %d commands, %d windows, %lld ms", count, forms_,
              static_cast<long long>(clock.elapsed()));
        QStringList tally;
        for (const auto& [what, times] : tally_)
            tally << QStringLiteral("%1 %2").arg(times).arg(what);
        qInfo("soak: %s", qPrintable(tally.join(", ")));
        qInfo("soak: after the warm-up and at the end: %lld / %lld widgets, %lld / %lld "
              "objects, resident %lld / %lld KiB, heap in use %lld / %lld KiB",
              static_cast<long long>(before.widgets), static_cast<long long>(after.widgets),
              static_cast<long long>(before.objects), static_cast<long long>(after.objects),
              before.residentKiB, after.residentKiB, before.heapKiB, after.heapKiB);
        // Measured in the same state, the windows hold the same objects.
        QCOMPARE(after.widgets, before.widgets);
        QCOMPARE(after.objects, before.objects);
#if defined(PLATEFIELD_SOAK_HEAP)
        // (Under AddressSanitizer freed memory waits in quarantine, and the
        // resident set only grows; LeakSanitizer checks the heap at exit.)
        QVERIFY2(after.heapKiB - before.heapKiB <= kHeapGrowthKiB, "the heap in use grew");
        QVERIFY2(after.residentKiB - before.residentKiB <= kResidentGrowthKiB,
                 "the resident set grew");
#endif
    }
};

REGISTER_UI_TEST(SoakTest);

#include "soak_test.moc"
