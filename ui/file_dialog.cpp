/*
 * Asks for a file path, through a Qt dialog or a chooser set in its place. Execute() builds a
 * request from the object's settings, passes it on and completes the answer with the default
 * extension. FileName is both the starting point and the result, so the next call starts from the
 * last choice; a cancelled call leaves it unchanged.
 */
#include "ui/file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

QStringList NameFiltersFromPairs(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList result;
    // Description and patterns come in pairs; a last description without patterns is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        QString patterns = parts[i + 1];
        // Qt separates patterns by spaces: "*.doc;*.txt" becomes "*.doc *.txt".
        patterns.replace(u';', u' ');
        if (description.contains(u'(' + patterns + u')'))
            result << description;
        else
            result << description + QStringLiteral(" (") + patterns + u')';
    }
    return result;
}

QString WithDefaultExtension(const QString& path, const QString& extension) {
    // Only the file name is searched for a dot: "/a.b/report" with "doc" still becomes
    // "/a.b/report.doc".
    const QString name = QFileInfo(path).fileName();
    if (extension.isEmpty() || name.isEmpty() || name.contains(u'.'))
        return path;
    return path + u'.' + extension;
}

std::optional<QString> ShowFileDialog(const FileDialogRequest& request) {
    QFileDialog dialog(request.parent);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (request.kind == FileDialogKind::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setLabelText(QFileDialog::Accept, QFileDialog::tr("&Open"));
    }
    dialog.setNameFilters(request.nameFilters);
    if (request.filterIndex >= 0 && request.filterIndex < request.nameFilters.size())
        dialog.selectNameFilter(request.nameFilters[request.filterIndex]);
    if (!request.startPath.isEmpty()) {
        const QFileInfo start(request.startPath);
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

TFileDialog::TFileDialog(FileDialogKind kind, QWidget* parent) : kind_(kind), parent_(parent) {}

void TFileDialog::SetChooser(FileChooser chooser) {
    chooser_ = std::move(chooser);
}

bool TFileDialog::Execute() {
    FileDialogRequest request;
    request.kind = kind_;
    request.parent = parent_;
    request.nameFilters = NameFiltersFromPairs(Filter);
    // FilterIndex counts from 1, the request from 0: 2 becomes 1, and 0 is raised to 0 from -1.
    // Without filters the upper bound stays 0 instead of -1, and ShowFileDialog() then selects
    // none.
    request.filterIndex =
        std::clamp(FilterIndex - 1, 0, std::max<int>(0, int(request.nameFilters.size()) - 1));
    request.startPath = FileName;
    const std::optional<QString> chosen = chooser_ ? chooser_(request) : ShowFileDialog(request);
    if (!chosen || chosen->isEmpty())
        return false;
    FileName = WithDefaultExtension(*chosen, DefaultExt);
    return true;
}
