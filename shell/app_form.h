// The main window: the file row, the five criterion rows, the result view, the Filter and
// Save buttons, the status bar, the main menu and the result view's context menu.
// Components keep their designer names so that every command can reach them.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <functional>

class QAction;
class QActionGroup;
class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QTimer;
class QWidget;

namespace pelmark {

class FindBar;
class ResultView;
class WindowJob;
struct JobEnd;
enum class EncodingChoice;

/// Whether this build checks for updates (the build option PELMARK_UPDATE_CHECK).
bool UpdateCheckBuilt();

class TAppForm : public QMainWindow {
    Q_OBJECT
public:
    /// Without `updateCheck` the timer never starts the check: nothing is contacted or
    /// stored, and "Update Notifications" stays disabled.
    explicit TAppForm(QWidget* parent = nullptr, bool updateCheck = UpdateCheckBuilt());
    ~TAppForm() override;

    /// The one entry for a chosen path: into the path field, selected; the criterion rows
    /// and "Filter" are unlocked. Nothing is read.
    void DosyaYukle(const QString& filename);
    /// Dropped items, in the order the desktop lists them; each path cut to 255 units.
    void WMDropFiles(const QStringList& paths);
    /// The program's arguments (without the program itself): the first one that is not an
    /// option is taken as a dropped file is; every other argument is ignored.
    void OpenFromCommandLine(const QStringList& arguments);
    /// Stores the language file the language window chose, for the next start.
    void SetLanguageFile(const QString& Filename);

    // Commands
    void Button1Click();
    void Load1Click();
    void ButtonStartClick();
    void ButtonSaveClick();
    void Save1Click();
    void Exit1Click();
    void Help2Click();
    void Copy1Click();
    void SelectAll1Click();
    void TimerCheckerTimer();
    void UpdateNotifications1Click();
    void Language1Click();
    void SendFeedback1Click();
    void About1Click();

    /// True while a filter run or a save goes on (the Filter button then reads "Stop").
    bool RunGoesOn() const;
    /// Asks a run or a save that goes on to stop; it ends soon after (Escape does the same).
    void StopRun();
    /// The run and the save in the background.
    WindowJob& Job() { return *job_; }

    /// Asks whether to copy a selection of `bytes` bytes of text (past the view's limit);
    /// tests replace it.
    std::function<bool(std::uint64_t bytes)> confirmLargeCopy;

    /// The Encoding menu's marked item.
    EncodingChoice SelectedEncoding() const;
    /// The status bar's panel texts.
    QString StatusPanelText(int panel) const;

    /// One tick of the update check (start it, or collect its result); tests replace it so
    /// that nothing leaves the machine.
    std::function<void()> updateCheckTick;

    // Components
    QWidget* Panel1;
    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* Button1;
    QWidget* Panel9;
    QLabel* Label7;
    QLineEdit* EditStartsWith;
    QCheckBox* CheckBox3;
    QWidget* Panel8;
    QLabel* Label6;
    QLineEdit* EditEndsWith;
    QCheckBox* CheckBox4;
    QWidget* Panel10;
    QLabel* Label9;
    QLineEdit* EditContains;
    QCheckBox* CheckBox5;
    QWidget* Panel11;
    QLabel* Label10;
    QLineEdit* EditLacks;
    QCheckBox* CheckBox6;
    QWidget* Panel7;
    QLabel* Label2;
    QLineEdit* EditRegex;
    QCheckBox* CheckBox2;
    ResultView* SynEdit1;
    QWidget* Panel2;
    QPushButton* ButtonStart;
    QPushButton* ButtonSave;
    QStatusBar* StatusBar1;
    QLabel* StatusPanel0;
    QLabel* StatusPanel1;
    QFileDialog* OpenDialog1;
    QFileDialog* SaveDialog1;
    QTimer* TimerChecker;

    QMenu* File1;
    QAction* Load1;
    QAction* Save1;
    QAction* N1;
    QAction* Exit1;
    QMenu* Encoding1;
    QActionGroup* EncodingGroup;
    QAction* AutoDetect1;
    QAction* ANSI1;
    QAction* UTF81;
    QAction* UTF16BE1;
    QAction* UTF16LE1;
    QMenu* Help1;
    QAction* Help2;
    QAction* N3;
    QAction* UpdateNotifications1;
    QAction* UpdateNotificationsBar;
    QAction* Language1;
    QAction* SendFeedback1;
    QAction* About1;
    QMenu* PopupMenu1;
    QAction* Copy1;
    QAction* SelectAll1;
    QAction* Find1;          ///< Ctrl+F: the find bar
    QAction* FindNext1;      ///< F3
    QAction* FindPrevious1;  ///< Shift+F3
    FindBar* FindBar1;
    QAction* FilterAgain;  ///< F5: "Filter" again, a key only

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateComponents();
    void CreateMenus();
    void KeepControlsWhole();
    void ConnectHandlers();

    // Creation steps, in the order FormCreate runs them.
    void FormCreate();
    void ReadProgramIdentity();
    void SetCaptionToAppName();
    void DragAcceptFiles(bool accept);
    void AllowDroppedFiles(bool accept);
    void OpenDataFolderAndSettings();
    void LoadInterfaceLanguage();
    void LockUntilFileOpened();
    void SetUpResultView();
    void TranslateCaptions();
    void FitColumnsToCaptions();
    void FitOnScreen();

    void SetCriterionRowsEnabled(bool enabled);

    // A filter run or a save on its own thread (WindowJob): the window stays responsive,
    // shows its progress and lets the user stop it.
    void SetRunChangesEnabled(bool enabled);
    void BeginJob();
    void EndJob(const JobEnd& end);
    WindowJob* job_ = nullptr;
    /// What a job changes and gives back: the focused control, and "Save..." as it was,
    /// which a failed run leaves so.
    QPointer<QWidget> focusBeforeJob_;
    bool saveBeforeJob_ = false;
    const bool updateCheck_;
};

}  // namespace pelmark
