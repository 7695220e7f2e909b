// The body and the inner radius beside the grid of the real window: chosen
// and typed with the keyboard, read by the calculation into its input,
// named in the report, saved to and restored from the data file, and their
// errors through the one error display.

#include "ui_test_support.h"

#include "ui/file_dialog.h"
#include "ui/plot_axes.h"
#include "ui/plot_window.h"

#include "core/error.h"
#include "core/exact_solution.h"
#include "core/report.h"
#include "core/solver.h"
#include "files/data_file.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScatterSeries>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

#include <cmath>
#include <optional>

namespace {

// The report the core makes for these texts and this body, as the area holds it.
QString ExpectedBodyReport(const QStringList& values, Body body, const QString& radius) {
    SheetTexts texts;
    for (int row = 0; row < kRowCount; ++row)
        texts[row] = values.value(row).toStdString();
    const std::string radiusText = radius.toStdString();
    const TInputData input = ReadInputData(texts, body, radiusText);
    const std::vector<double> T = CalculateTemperatureField(input, [](int) {});
    QString report;
    for (const std::string& line :
         BuildReport(kRowLabels, texts, ReportedBody{body, radiusText, input.R}, T))
        report += QString::fromStdString(line) + "\n";
    return report;
}

} // namespace

class BodyChoiceTest : public QObject {
    Q_OBJECT

private:
    CapturedErrors errors_;
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::optional<QString> answer_; // what every file dialog answers

    QString File(const QString& name) const { return folder_->filePath(name); }

    // Chooses the body the way a user does: the chooser gets the focus, and
    // Home then Down as often as the body's place in the list.
    void ChooseWithKeys(int index) {
        form_->BodyBox->setFocus();
        QTest::keyClick(form_->BodyBox, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(form_->BodyBox, Qt::Key_Down);
    }
    // Types into the radius field after emptying it.
    void TypeRadius(const QString& keys) {
        form_->RadiusEdit->setFocus();
        form_->RadiusEdit->selectAll();
        QTest::keyClick(form_->RadiusEdit, Qt::Key_Backspace);
        QTest::keyClicks(form_->RadiusEdit, keys);
    }

private slots:
    void init() {
        errors_.clear();
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        form_ = MakeShownForm(&errors_);
        form_->SetFileChooser([this](const FileDialogRequest&) { return answer_; });
    }

    void cleanup() {
        form_.reset();
        folder_.reset();
    }

    // At start-up a plate: the three bodies in their order, the radius "0"
    // and disabled, no note; the grid keeps its eleven rows.
    void startsAsAPlate() {
        QStringList items;
        for (int i = 0; i < form_->BodyBox->count(); ++i)
            items << form_->BodyBox->itemText(i);
        QCOMPARE(items, (QStringList{"пластина", "длинный цилиндр", "шар"}));
        QCOMPARE(form_->BodyLabel->text(), QString("Тело:"));
        QCOMPARE(form_->RadiusLabel->text(), QString("R, мм:"));
        QCOMPARE(form_->ChosenBody(), Body::Plate);
        QCOMPARE(form_->RadiusEdit->text(), QString("0"));
        QVERIFY(!form_->RadiusEdit->isEnabled());
        QVERIFY(form_->SolidBodyNote->isHidden());
        // Beside the grid's frame, inside the window, nothing over another control.
        for (QWidget* widget :
             {static_cast<QWidget*>(form_->BodyLabel), static_cast<QWidget*>(form_->BodyBox),
              static_cast<QWidget*>(form_->RadiusLabel), static_cast<QWidget*>(form_->RadiusEdit),
              static_cast<QWidget*>(form_->SolidBodyNote)}) {
            const QRect place = widget->geometry();
            QVERIFY2(!place.intersects(form_->GroupBox1->geometry()),
                     qPrintable(widget->objectName()));
            QVERIFY(!place.intersects(form_->Button1->geometry()));
            QVERIFY(!place.intersects(form_->ProgressBar1->geometry()));
            QVERIFY(widget->parentWidget()->rect().contains(place));
        }
    }

    // The labels, the longest body's title and the longer note are shown
    // whole, and the radius field has room for a few digits.
    void textsAreShownWhole() {
        form_->ChooseBody(Body::Cylinder, "0");
        form_->BodyBox->setCurrentIndex(2); // the longer note, of a sphere
        QVERIFY(form_->SolidBodyNote->isVisible());
        for (QWidget* widget :
             {static_cast<QWidget*>(form_->BodyLabel), static_cast<QWidget*>(form_->RadiusLabel),
              static_cast<QWidget*>(form_->SolidBodyNote)})
            QVERIFY2(widget->width() >= widget->sizeHint().width(),
                     qPrintable(widget->objectName()));
        QComboBox probe;
        probe.setFont(form_->BodyBox->font());
        probe.addItem(QStringLiteral("длинный цилиндр"));
        QVERIFY(form_->BodyBox->width() >= probe.sizeHint().width());
        QVERIFY(form_->RadiusEdit->width() >=
                form_->RadiusEdit->fontMetrics().horizontalAdvance("00.25") + 10);
    }

    // Chosen and typed with the keys, read by the calculation into the input
    // the solver gets, and named in the report; the note for a solid body.
    void calculationReadsTheChosenBody_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("radius"); // as the field holds it
        QTest::addColumn<int>("body");
        QTest::addColumn<double>("R");
        QTest::addColumn<QString>("note"); // empty: hidden

        QTest::newRow("a solid sphere")
            << 2 << "0"
            << "0" << int(Body::Sphere) << 0.0 << "Tf1 и alfa1 не участвуют: узел 0 в центре";
        QTest::newRow("a solid cylinder, R typed as -.")
            << 1 << "-."
            << "-." << int(Body::Cylinder) << -0.0 << "Tf1 и alfa1 не участвуют: узел 0 на оси";
        QTest::newRow("a hollow sphere, a comma typed as the point, letters dropped")
            << 2 << "1,5e"
            << "1.5" << int(Body::Sphere) << 1.5 << "";
        QTest::newRow("a hollow cylinder") << 1 << "12"
                                           << "12" << int(Body::Cylinder) << 12.0 << "";
        QTest::newRow("a plate types no radius") << 0 << "7"
                                                 << "0" << int(Body::Plate) << 0.0 << "";
    }

    void calculationReadsTheChosenBody() {
        QFETCH(int, index);
        QFETCH(QString, keys);
        QFETCH(QString, radius);
        QFETCH(int, body);
        QFETCH(double, R);
        QFETCH(QString, note);

        ChooseWithKeys(index);
        TypeRadius(keys);
        QCOMPARE(int(form_->ChosenBody()), body);
        QCOMPARE(form_->RadiusEdit->text(), radius);
        QCOMPARE(form_->RadiusEdit->isEnabled(), body != int(Body::Plate));
        QCOMPARE(form_->SolidBodyNote->isVisible(), !note.isEmpty());
        if (!note.isEmpty())
            QCOMPARE(form_->SolidBodyNote->text(), note);

        CalculateSheet(*form_, SmallSheet());
        QCOMPARE(errors_, CapturedErrors());
        QVERIFY(form_->LastResult());
        const TInputData& input = form_->LastResult()->input;
        QCOMPARE(int(input.body), body);
        QCOMPARE(std::signbit(input.R), std::signbit(R));
        QCOMPARE(input.R, R);
        QCOMPARE(input.H, 4.0);
        QCOMPARE(form_->Richedit1->toPlainText(),
                 ExpectedBodyReport(SmallSheet(), Body(body), radius));
        if (body == int(Body::Plate))
            QCOMPARE(form_->Richedit1->toPlainText(), ExpectedReport(SmallSheet()));
    }

    // The plot draws a cylinder's or a sphere's profile over r, from R to
    // R + H, the exact line over the same r, and a fluid only where one acts.
    void plotRunsOverTheRadius_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<double>("R");
        QTest::newRow("hollow sphere") << 2 << "3" << 3.0;
        QTest::newRow("solid cylinder") << 1 << "0" << 0.0;
    }

    void plotRunsOverTheRadius() {
        QFETCH(int, index);
        QFETCH(QString, keys);
        QFETCH(double, R);
        ChooseWithKeys(index);
        TypeRadius(keys);
        CalculateSheet(*form_, SmallSheet());
        QCOMPARE(errors_, CapturedErrors());
        TPlotWindow* plot = OpenPlotWindow(*form_);
        QVERIFY(plot != nullptr);
        const SharedResult result = form_->LastResult();
        const QList<QPointF> nodes = plot->ComputedProfile->points();
        QCOMPARE(nodes.size(), qsizetype(result->T.size()));
        for (qsizetype i = 0; i < nodes.size(); ++i)
            QCOMPARE(nodes[i].x(), R + 4.0 * double(i) / 4);
        QCOMPARE(ValueAxis(plot->ProfileChart, Qt::Horizontal)->titleText(), QString("r, мм"));
        const QList<QPointF> fluids = plot->Fluids->points();
        QCOMPARE(fluids.back(), QPointF(R + 4, 100));
        QCOMPARE(fluids.size(), R == 0 ? 1 : 2);
        // The exact line spans the wall over r, its values asked at the
        // depth from the inner face.
        const QList<QPointF> exact = plot->ExactProfileSeries->points();
        QVERIFY(exact.size() > 2);
        QCOMPARE(exact.front().x(), R);
        QCOMPARE(exact.back().x(), R + 4);
        const ExactSolution solution = ExactSolutionOf(result->input);
        QCOMPARE(exact.back().y(), *solution(result->EndTime(), 4));
        QCOMPARE(exact.front().y(), *solution(result->EndTime(), 0));
        // Back to a plate: over x from 0 again.
        ChooseWithKeys(0);
        CalculateSheet(*form_, SmallSheet());
        QCOMPARE(ValueAxis(plot->ProfileChart, Qt::Horizontal)->titleText(), QString("x, мм"));
        QCOMPARE(plot->ComputedProfile->points().front().x(), 0.0);
    }

    // A radius that is no number, or a negative one, ends the calculation
    // through the error display after the rows' own errors; a plate's radius
    // is never read.
    void radiusErrorsGoToTheErrorDisplay_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("radius"); // pasted: no key filter
        QTest::addColumn<QString>("row0");
        QTest::addColumn<QString>("message"); // empty: none

        QTest::newRow("not a number") << 2 << "abc"
                                      << "20"
                                      << "'abc' is not a valid floating point value.";
        QTest::newRow("empty") << 1 << ""
                               << "20"
                               << "'' is not a valid floating point value.";
        QTest::newRow("negative") << 1 << "-0.5"
                                  << "20"
                                  << "Внутренний радиус R не может быть отрицательным.";
        QTest::newRow("a row's error first") << 2 << "abc"
                                             << "x"
                                             << "'x' is not a valid floating point value.";
        QTest::newRow("a plate reads none") << 0 << "abc"
                                            << "20"
                                            << "";
    }

    void radiusErrorsGoToTheErrorDisplay() {
        QFETCH(int, index);
        QFETCH(QString, radius);
        QFETCH(QString, row0);
        QFETCH(QString, message);

        form_->ChooseBody(Body(index), radius);
        QStringList sheet = SmallSheet();
        sheet[0] = row0;
        CalculateSheet(*form_, sheet);
        if (message.isEmpty()) {
            QCOMPARE(errors_, CapturedErrors());
            QCOMPARE(form_->Richedit1->toPlainText(), ExpectedReport(SmallSheet()));
            return;
        }
        QCOMPARE(errors_.size(), 1);
        QCOMPARE(errors_.front().second, message);
        QVERIFY(!form_->LastResult());
        QCOMPARE(form_->Richedit1->toPlainText(), QString());
    }

    // Save then load restores the body and the radius with the grid; a
    // plate's file is the eleven lines alone and loads as a plate; a file
    // this version cannot read changes nothing and says which line.
    void saveAndLoadRestoreTheBody() {
        form_->ChooseBody(Body::Sphere, "3");
        SetValueColumn(*form_, SmallSheet());
        answer_ = File("sphere.dn");
        form_->N3->trigger();
        QCOMPARE(FileBytes(File("sphere.dn")),
                 EncodeDataFile(ColumnOf(SmallSheet()), Body::Sphere, "3"));

        form_->ChooseBody(Body::Plate, "7");
        answer_ = File("plate.dn");
        form_->N3->trigger();
        QCOMPARE(FileBytes(File("plate.dn")), EncodeDataFile(ColumnOf(SmallSheet())));

        SetValueColumn(*form_, QStringList(kRowCount, "9"));
        form_->ChooseBody(Body::Cylinder, "8");
        answer_ = File("sphere.dn");
        form_->N4->trigger();
        QCOMPARE(errors_, CapturedErrors());
        QCOMPARE(ValueColumnOf(*form_), SmallSheet());
        QCOMPARE(form_->ChosenBody(), Body::Sphere);
        QCOMPARE(form_->BodyBox->currentText(), QString("шар"));
        QCOMPARE(form_->RadiusEdit->text(), QString("3"));
        QVERIFY(form_->RadiusEdit->isEnabled());

        // What was loaded is what the calculation reads.
        form_->Button1Click();
        QCOMPARE(form_->LastResult()->input.body, Body::Sphere);
        QCOMPARE(form_->LastResult()->input.R, 3.0);
        QCOMPARE(form_->Richedit1->toPlainText(),
                 ExpectedBodyReport(SmallSheet(), Body::Sphere, "3"));

        answer_ = File("plate.dn");
        form_->N4->trigger();
        QCOMPARE(form_->ChosenBody(), Body::Plate);
        QCOMPARE(form_->RadiusEdit->text(), QString("0"));
        QVERIFY(!form_->RadiusEdit->isEnabled());

        // A radius that is no number is not saved: the file would not load.
        form_->ChooseBody(Body::Cylinder, "1,5,");
        answer_ = File("plate.dn");
        form_->N3->trigger();
        QCOMPARE(errors_.size(), 1);
        QCOMPARE(errors_.front().second, QString("'1.5,' is not a valid floating point value."));
        QCOMPARE(FileBytes(File("plate.dn")), EncodeDataFile(ColumnOf(SmallSheet())));

        errors_.clear();
        QFile torus(File("torus.dn"));
        QVERIFY(torus.open(QIODevice::WriteOnly));
        torus.write(EncodeDataFile(ColumnOf(QStringList(kRowCount, "1"))) + "body=torus\r\n");
        torus.close();
        answer_ = File("torus.dn");
        form_->N4->trigger();
        QCOMPARE(errors_.size(), 1);
        QCOMPARE(errors_.front().second,
                 QString("Строка 12 файла данных не читается этой версией программы: "
                         "неизвестное тело «torus»; тела: plate, cylinder, sphere."));
        QCOMPARE(ValueColumnOf(*form_), SmallSheet());
        QCOMPARE(form_->ChosenBody(), Body::Cylinder);
    }
};

REGISTER_UI_TEST(BodyChoiceTest);

#include "body_choice_test.moc"
