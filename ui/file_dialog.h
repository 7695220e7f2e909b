#pragma once

// The open and save dialogs of the menu commands. Each remembers its filter,
// the filter chosen, the default extension and the last file name, and opens
// on that file next time. The file itself is chosen by a FileChooser: by
// default a file dialog, in tests a stand-in that answers at once.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

enum class FileDialogKind { Open, Save };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    QWidget* parent = nullptr;
    QStringList nameFilters; // one per filter, in file-dialog form
    int filterIndex = 0;     // 0-based index into nameFilters
    QString startPath;       // the remembered file name, possibly empty
};

// The chosen path, or nothing when the user cancelled.
using FileChooser = std::function<std::optional<QString>(const FileDialogRequest&)>;

// "Text (*.txt)|*.txt|All|*.*" -> {"Text (*.txt)", "All (*.*)"}: each pair of
// description and patterns; the patterns are added in brackets unless the
// description already shows them.
QStringList NameFiltersFromPairs(const QString& filter);

// The path with "." + extension added when its file name has no extension.
QString WithDefaultExtension(const QString& path, const QString& extension);

// The file dialog: never asks before replacing a file, and an open dialog
// accepts the name of a file that does not exist (loading it reports that).
std::optional<QString> ShowFileDialog(const FileDialogRequest& request);

class TFileDialog {
public:
    TFileDialog(FileDialogKind kind, QWidget* parent);

    QString Filter;      // "description|patterns|description|patterns..."
    int FilterIndex = 1; // 1-based
    QString DefaultExt;  // without the dot
    QString FileName;    // the last path chosen

    void SetChooser(FileChooser chooser);

    // Lets the user choose; false on cancel. On success FileName holds the
    // chosen path, with the default extension added where it had none.
    bool Execute();

private:
    FileDialogKind kind_;
    QWidget* parent_;
    FileChooser chooser_;
};
