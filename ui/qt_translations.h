#pragma once

// Qt's own texts in the window (the file dialogs, the message box's buttons,
// the context menus of the cell editor and the result area) in Russian, like
// the window's own texts, whatever the system's locale. They come from Qt's
// translations, installed beside Qt (Debian's qt6-translations-l10n); where
// they are missing, Qt's texts stay English and nothing else changes. The
// window's own texts never pass through a translator.

class QCoreApplication;
class QTranslator;

// Installs Qt's base translations into the application. Returns the
// translator (owned by the application), or nullptr when they were not found.
QTranslator* InstallQtTranslations(QCoreApplication& application);
