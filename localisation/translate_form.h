// TTranslateForm: the language window. It lists the languages found beside the program
// with their flags, shows who translated the one picked, links to the maker's translation
// page and, when the user confirms another language, stores the choice, leaves a restart
// script in the data folder, starts it and ends the program.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>
#include <string>

#include "desktop/picture_button.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace pelmark {

/// The pictures of the window's image list, by index: 0 "xx" (any other language),
/// 1 "english", 2 "de", ... 31 "us", 32 "tick_button", 33 "copy", 34 "flag", 35 "ab".
QString LanguagePictureName(int index);

/// The flag's index for a list entry (exact, case-sensitive); 0 for an unknown entry.
int FlagIndex(const QString& entry);

/// The picture `name` of the window's image list. "flag" is the main window's picture and
/// is not among them (an empty icon).
QIcon LanguagePicture(const QString& name);

/// The list entry of a language file name: the name up to its first ".lang.txt", or an
/// empty entry when it has none.
QString LanguageEntry(const QString& fileName);

/// The credit box's lines for a credit text: split at every comma, each piece trimmed of
/// spaces and control characters.
QStringList CreditLines(const QString& credit);

/// The standard message dialog for `message` with `kind` and `buttons`, captioned
/// `caption`; its push buttons, in their order (Yes, No, OK, Cancel, Abort, Retry,
/// Ignore, Yes to All, No to All, Help, Close), take the captions of `buttonCaptions`
/// while they last. Yes is the default button when it is in the set and OK is not.
std::unique_ptr<QMessageBox> CreateMessageDialogWithCaptions(
    const QString& message, QMessageBox::Icon kind, QMessageBox::StandardButtons buttons,
    const QString& caption, const QStringList& buttonCaptions, QWidget* parent = nullptr);

/// CreateMessageDialogWithCaptions shown modally; the button pressed (the dialog's escape
/// button when it was closed otherwise).
QMessageBox::StandardButton MessageDialogWithCaptions(
    const QString& message, QMessageBox::Icon kind, QMessageBox::StandardButtons buttons,
    const QString& caption, const QStringList& buttonCaptions, QWidget* parent = nullptr);

/// What the window reads and whom it tells; the program fills it from its language
/// files, its data folder and its own path.
struct LanguageWindowEnvironment {
    QString languagesFolder;      ///< LanguagesFolder, without a trailing '/'
    QStringList languageFiles;    ///< LanguageFiles, in listing order
    QString currentLanguageName;  ///< CurrentLanguageName
    std::string dataFolder;       ///< DataFolder: the restart script goes there
    std::string programPath;      ///< the running program's file, started by the script
    QString host;                 ///< the maker's web server
    /// Translate of an English interface text; the identity when none is given.
    std::function<QString(const QString&)> translate;
    /// The main window's SetLanguageFile: receives the chosen entry + ".lang.txt".
    std::function<void(const QString& fileName)> setLanguageFile;
};

class TTranslateForm;

/// Draws the list's items through ComboBox1DrawItem, 18 pixels high.
class TFlagItemDelegate : public QStyledItemDelegate {
public:
    explicit TFlagItemDelegate(TTranslateForm* form);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TTranslateForm* form_;
};

class TTranslateForm : public QDialog {
    Q_OBJECT
public:
    explicit TTranslateForm(const LanguageWindowEnvironment& environment,
                            QWidget* parent = nullptr);

    // Hooks for the outside world; tests replace them.
    /// Asks whether to restart: MessageDialogWithCaptions with a question mark, Yes and No.
    std::function<QMessageBox::StandardButton(const QString& message, const QString& caption,
                                              const QStringList& buttonCaptions)>
        askRestart;
    /// Runs the restart script detached from this process, in `workingFolder`.
    std::function<void(const QString& scriptPath, const QString& workingFolder)> startScript;
    /// Lets the user-interface thread handle what is pending.
    std::function<void()> processMessages;
    /// Ends the program normally.
    std::function<void()> endApplication;

    // Event handlers
    void FormCreate();
    void ComboBox1Change();
    void ComboBox1DrawItem(QPainter* painter, int index, const QRect& rect,
                           const QStyleOptionViewItem& state);
    void Button1Click();
    void Label3Click();
    void Copy1Click();
    void SelectAll1Click();
    void ComboBox1KeyDown(QKeyEvent* event);
    void Button1KeyDown(QKeyEvent* event);
    void RichEdit1KeyDown(QKeyEvent* event);

    /// The entry selected when creation finished.
    QString OpeningLanguage;

    // Components
    QLabel* Label1;
    QLabel* Label2;
    QComboBox* ComboBox1;
    QPlainTextEdit* RichEdit1;
    QFrame* Panel2;
    QFrame* Panel1;
    QLabel* Label3;
    PictureButton* Button1;
    QMenu* PopupMenu1;
    QAction* Copy1;
    QAction* SelectAll1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString Tr(const QString& english) const;
    /// Sizes the captioned controls for their translated texts.
    void FitCaptions();
    /// Inserts `entry` where the sorted list keeps it (after equal entries).
    void AddSorted(const QString& entry);
    template <typename Handler>
    void Run(Handler handler);

    LanguageWindowEnvironment environment_;
};

/// Starts `scriptPath` with /bin/sh in `workingFolder`, detached from this process; the
/// result is not examined.
void StartRestartScript(const QString& scriptPath, const QString& workingFolder);

/// The address of the maker's translation page for `host`.
QString TranslationPageAddress(const QString& host);

/// TAppForm::Language1Click: a new language window for `parent` on `environment`, shown
/// modally and destroyed when it closes.
void ShowLanguageWindow(QWidget* parent, const LanguageWindowEnvironment& environment);

}  // namespace pelmark
