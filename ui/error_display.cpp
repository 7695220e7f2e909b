/*
 * Turns the exception that ends a command into a message for the user. Run() calls the command,
 * picks a text by the type of the exception and hands it to Show(), which adds the caption and the
 * full stop. From there the message goes either to the sink, if one is set, or to a modal box.
 */
#include "ui/error_display.h"

#include "core/error.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

#include <exception>
#include <new>
#include <string>

QString ApplicationTitle(const QString& programPath) {
    QString title = QFileInfo(programPath).fileName();
    // The first dot counts, not the last: "calc.v2.exe" gives "calc".
    const qsizetype dot = title.indexOf(u'.');
    if (dot >= 0)
        title.truncate(dot);
    if (title.size() > 1)
        title = title.left(1) + title.mid(1).toLower();
    return title;
}

QString DisplayedMessage(const QString& message) {
    if (!message.isEmpty() && TakesFullStop(message.back().unicode()))
        return message + u'.';
    return message;
}

ErrorDisplay::ErrorDisplay(QWidget* owner) : owner_(owner) {}

void ErrorDisplay::SetSink(ErrorSink sink) {
    sink_ = std::move(sink);
}

void ErrorDisplay::Show(const QString& message) const {
    const QString caption = ApplicationTitle(QCoreApplication::applicationFilePath());
    const QString text = DisplayedMessage(message);
    if (sink_) {
        sink_(caption, text);
        return;
    }
    // The window that was active and its focused control get the focus back
    // when the box closes, also where no window manager hands it back.
    const QPointer<QWidget> active = QApplication::activeWindow();
    const QPointer<QWidget> focused = QApplication::focusWidget();
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner_);
    box.exec();
    // exec() runs an event loop in which either widget may be deleted; its QPointer is then null
    // and the step is skipped.
    if (active)
        active->activateWindow();
    if (focused)
        focused->setFocus(Qt::ActiveWindowFocusReason);
}

void ErrorDisplay::Run(const std::function<void()>& command) const {
    try {
        // An exception that matches no handler below passes through to the caller; Button1Click()
        // relies on this to catch CalculationStopped itself.
        command();
    } catch (const AppError& error) {
        Show(QString::fromStdString(error.message()));
    } catch (const std::bad_alloc&) {
        Show(QString::fromUtf8(messages::kOutOfMemory));
    } catch (const std::exception& error) {
        Show(QString::fromStdString(error.what()));
    }
}
