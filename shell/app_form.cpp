#include "shell/app_form.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "about/about_box.h"
#include "desktop/desktop.h"
#include "desktop/desktop_keys.h"
#include "desktop/failure_report.h"
#include "desktop/picture_button.h"
#include "desktop/pixel_font.h"
#include "desktop/screen_centre.h"
#include "filter/run/filter_run.h"
#include "filter/text/status_text.h"
#include "identity/data_folder.h"
#include "identity/identity.h"
#include "localisation/language.h"
#include "localisation/language_choice.h"
#include "localisation/translate_form.h"
#include "platform/program_path.h"
#include "platform/tick.h"
#include "services/service_windows.h"
#include "shell/file_dialogs.h"
#include "shell/find_bar.h"
#include "shell/help_address.h"
#include "shell/pictures.h"
#include "shell/program_environment.h"
#include "shell/result_view.h"
#include "shell/window_fit.h"
#include "shell/window_job.h"
#include "shell/window_texts.h"

namespace pelmark {
namespace {

const QString kServiceHost = QStringLiteral(PELMARK_SERVICE_HOST);

QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }

constexpr int kRowHeight = 30;
constexpr int kLabelWidth = 70;
constexpr int kRightControlWidth = 97;
constexpr int kMaxDroppedPathUnits = 255;
const QString kOpenDefaultExtension = QStringLiteral("txt");

QFont FixedPitchFont(int pixels) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    font.setFixedPitch(true);
    return font;
}

// One criterion or file row: label, text field, right-hand control.
QWidget* MakeRow(QWidget* parent, QLabel* label, QLineEdit* field, QWidget* right) {
    auto* panel = new QWidget(parent);
    panel->setFixedHeight(kRowHeight);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    label->setParent(panel);
    label->setFixedWidth(kLabelWidth + 6);
    label->setContentsMargins(3, 3, 3, 3);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field->setParent(panel);
    field->setFixedHeight(kRowHeight - 6);
    field->setFont(PixelFont(13));
    right->setParent(panel);
    right->setFixedSize(kRightControlWidth, kRowHeight);
    layout->addWidget(label);
    layout->addSpacing(3);
    layout->addWidget(field, 1, Qt::AlignVCenter);
    layout->addSpacing(3);
    layout->addWidget(right);
    return panel;
}

bool HasLocalFiles(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return true;
    }
    return false;
}

QStringList LocalFiles(const QMimeData* data) {
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    return paths;
}

}  // namespace

bool UpdateCheckBuilt() { return PELMARK_UPDATE_CHECK != 0; }

TAppForm::TAppForm(QWidget* parent, bool updateCheck)
    : QMainWindow(parent), updateCheck_(updateCheck) {
    updateCheckTick = [this] {
        services::TickUpdateCheck(TimerChecker, UpdateNotifications1,
                                  services::DefaultUpdateCheckEnvironment(
                                      AppName, AppVersion, [] { return UserLocaleName(); }),
                                  ProgramServiceWindowEnvironment());
    };
    confirmLargeCopy = [this](std::uint64_t bytes) {
        const QString size = QString::fromStdU16String(FormatThousands(
                                 static_cast<std::int64_t>((bytes + (1 << 20) - 1) >> 20))) +
                             QStringLiteral(" MB");
        return MessageDialogWithCaptions(
                   Tr(u"The selection holds %s of text. Copy it to the clipboard?")
                       .replace(QStringLiteral("%s"), size),
                   QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, Tr(u"Confirmation"),
                   {Tr(u"Yes"), Tr(u"No")}, this) == QMessageBox::Yes;
    };
    CreateComponents();
    CreateMenus();
    KeepControlsWhole();
    ConnectHandlers();
    // The window takes dropped files whatever the creation steps do.
    setAcceptDrops(true);
    RunReportingFailure([this] { FormCreate(); });
}

TAppForm::~TAppForm() = default;

// ---- design -----------------------------------------------------------------------------

void TAppForm::CreateComponents() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFont(PixelFont(11));
    setCentralWidget(client);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto addRow = [&](QWidget* row, bool first) {
        auto* holder = new QHBoxLayout;
        holder->setContentsMargins(3, first ? 3 : 0, 3, 0);
        holder->addWidget(row);
        layout->addLayout(holder);
    };

    Label1 = new QLabel(QStringLiteral("File:"));
    Edit1 = new QLineEdit;
    Button1 = new PictureButton(QStringLiteral("Load..."), Picture(QStringLiteral("folder32")), 3);
    Panel1 = MakeRow(client, Label1, Edit1, Button1);
    addRow(Panel1, true);

    auto criterionRow = [&](const QString& caption, QLabel*& label, QLineEdit*& field,
                            QCheckBox*& box) {
        label = new QLabel(caption);
        field = new QLineEdit;
        box = new QCheckBox(QStringLiteral("Case-Sensitive"));
        QWidget* row = MakeRow(client, label, field, box);
        addRow(row, false);
        return row;
    };
    Panel9 = criterionRow(QStringLiteral("Starts with:"), Label7, EditStartsWith, CheckBox3);
    Panel8 = criterionRow(QStringLiteral("Ends with:"), Label6, EditEndsWith, CheckBox4);
    Panel10 = criterionRow(QStringLiteral("Contains:"), Label9, EditContains, CheckBox5);
    Panel11 = criterionRow(QStringLiteral("Lacks:"), Label10, EditLacks, CheckBox6);
    Panel7 = criterionRow(QStringLiteral("RegEx:"), Label2, EditRegex, CheckBox2);

    SynEdit1 = new ResultView(client);
    SynEdit1->setObjectName(QStringLiteral("SynEdit1"));
    SynEdit1->setFont(FixedPitchFont(16));
    FindBar1 = new FindBar(*SynEdit1, client);
    auto* viewHolder = new QVBoxLayout;
    viewHolder->setContentsMargins(3, 3, 3, 3);
    viewHolder->setSpacing(3);
    viewHolder->addWidget(SynEdit1, 1);
    viewHolder->addWidget(FindBar1);
    layout->addLayout(viewHolder, 1);

    Panel2 = new QWidget(client);
    Panel2->setFixedHeight(33);
    ButtonStart = new PictureButton(
        QStringLiteral("Filter"),
        PictureWithDisabled(QStringLiteral("next-arrow"), QStringLiteral("next-arrow-gray")), 5,
        Panel2);
    ButtonSave = new PictureButton(
        QStringLiteral("Save..."),
        PictureWithDisabled(QStringLiteral("save48"), QStringLiteral("saveblack48")), 5, Panel2);
    for (QPushButton* button : {ButtonStart, ButtonSave}) {
        button->setFont(PixelFont(11, {.bold = true}));
        button->setFixedSize(182, 30);
    }
    ButtonStart->move(2, 0);
    ButtonSave->move(2 + 182 + 2, 0);
    ButtonSave->setEnabled(false);
    layout->addWidget(Panel2);

    // Two sunken panels side by side, the last one reaching the size grip. The bar is as
    // high as its font needs, never lower than designed.
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setFont(PixelFont(11));
    StatusBar1->setSizeGripEnabled(true);
    auto statusPanel = [&] {
        auto* panel = new QLabel(StatusBar1);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setIndent(3);
        // One pixel of air above and below the text inside the frame.
        panel->setMinimumHeight(panel->fontMetrics().height() + 2 * panel->frameWidth() + 2);
        return panel;
    };
    StatusPanel0 = statusPanel();
    StatusPanel0->setFixedWidth(187);
    StatusPanel1 = statusPanel();
    StatusPanel1->setMinimumWidth(50);
    StatusBar1->addWidget(StatusPanel0);
    StatusBar1->addWidget(StatusPanel1, 1);
    StatusBar1->setMinimumHeight(std::max(19, StatusBar1->sizeHint().height()));
    setStatusBar(StatusBar1);

    OpenDialog1 = CreateFileDialog(this);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::AnyFile);  // a typed name need not exist
    OpenDialog1->setNameFilter(QStringLiteral("Any File (*)"));
    // The open dialog's default extension is added after it closes (Button1Click), only to
    // a name that does not exist as typed; the dialog itself would add it to every name
    // without a dot, "Makefile" included.

    SaveDialog1 = CreateFileDialog(this);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setNameFilters(
        {QStringLiteral("Text File (*.txt)"), QStringLiteral("Any File (*)")});
    SaveDialog1->selectNameFilter(QStringLiteral("Text File (*.txt)"));
    SaveDialog1->setDefaultSuffix(QStringLiteral("txt"));

    job_ = new WindowJob(*SynEdit1, this);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &TAppForm::StopRun);
    TimerChecker = new QTimer(this);
    TimerChecker->setInterval(1000);

    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, EditStartsWith);
    setTabOrder(EditStartsWith, CheckBox3);
    setTabOrder(CheckBox3, EditEndsWith);
    setTabOrder(EditEndsWith, CheckBox4);
    setTabOrder(CheckBox4, EditContains);
    setTabOrder(EditContains, CheckBox5);
    setTabOrder(CheckBox5, EditLacks);
    setTabOrder(EditLacks, CheckBox6);
    setTabOrder(CheckBox6, EditRegex);
    setTabOrder(EditRegex, CheckBox2);
    setTabOrder(CheckBox2, SynEdit1);
    setTabOrder(SynEdit1, ButtonStart);
    setTabOrder(ButtonStart, ButtonSave);

    FitColumnsToCaptions();

    // File drops on the text fields reach the window, not the field.
    for (QLineEdit* field :
         {Edit1, EditStartsWith, EditEndsWith, EditContains, EditLacks, EditRegex}) {
        field->installEventFilter(this);
    }
}

void TAppForm::FitColumnsToCaptions() {
    // The label column and the right-hand column are as wide as their widest caption needs
    // in the desktop's font and the user's language, never narrower than designed, so that
    // no caption is cut.
    const std::initializer_list<QWidget*> labels = {Label1, Label7,  Label6,
                                                    Label9, Label10, Label2};
    const std::initializer_list<QWidget*> rights = {Button1,   CheckBox2, CheckBox3,
                                                    CheckBox4, CheckBox5, CheckBox6};
    auto widest = [](std::initializer_list<QWidget*> column, int designed) {
        for (QWidget* control : column) {
            control->setMinimumWidth(0);
            control->setMaximumWidth(QWIDGETSIZE_MAX);
            designed = std::max(designed, control->sizeHint().width());
        }
        return designed;
    };
    const int labelWidth = widest(labels, kLabelWidth + 6);
    const int rightWidth = widest(rights, kRightControlWidth);
    for (QWidget* label : labels) label->setFixedWidth(labelWidth);
    for (QWidget* right : rights) right->setFixedWidth(rightWidth);
}

void TAppForm::CreateMenus() {
    File1 = menuBar()->addMenu(QStringLiteral("&File"));
    Load1 = File1->addAction(Picture(QStringLiteral("folder32")), QStringLiteral("Load..."));
    Save1 = File1->addAction(Picture(QStringLiteral("save48")), QStringLiteral("Save..."));
    N1 = File1->addSeparator();
    Exit1 = File1->addAction(Picture(QStringLiteral("exit")), QStringLiteral("Exit"));
    // The keys every desktop program answers to, shown beside the items.
    Load1->setShortcut(QKeySequence::Open);
    Save1->setShortcut(QKeySequence::Save);
    Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    FilterAgain = new QAction(this);
    FilterAgain->setShortcut(QKeySequence(Qt::Key_F5));
    addAction(FilterAgain);

    Encoding1 = menuBar()->addMenu(QStringLiteral("&Encoding"));
    EncodingGroup = new QActionGroup(this);
    EncodingGroup->setExclusive(true);
    auto radio = [&](const QString& caption) {
        QAction* action = Encoding1->addAction(caption);
        action->setCheckable(true);
        EncodingGroup->addAction(action);
        return action;
    };
    AutoDetect1 = radio(QStringLiteral("Auto Detect"));
    ANSI1 = radio(QStringLiteral("ANSI"));
    UTF81 = radio(QStringLiteral("UTF-8"));
    UTF16BE1 = radio(QStringLiteral("UTF-16 BE"));
    UTF16LE1 = radio(QStringLiteral("UTF-16 LE"));
    AutoDetect1->setChecked(true);

    Help1 = menuBar()->addMenu(QStringLiteral("&Help"));
    Help2 = Help1->addAction(Picture(QStringLiteral("help")), QStringLiteral("Online Help"));
    Help2->setShortcut(QKeySequence(Qt::Key_F1));
    N3 = Help1->addSeparator();
    UpdateNotifications1 = Help1->addAction(QStringLiteral("Update Notifications"));
    UpdateNotifications1->setCheckable(true);
    UpdateNotifications1->setChecked(true);
    UpdateNotifications1->setEnabled(false);
    UpdateNotificationsBar = Help1->addSeparator();
    Language1 = Help1->addAction(Picture(QStringLiteral("flag")), QStringLiteral("Language..."));
    Language1->setVisible(false);
    SendFeedback1 =
        Help1->addAction(Picture(QStringLiteral("feedback")), QStringLiteral("Send &Feedback..."));
    About1 = Help1->addAction(Picture(QStringLiteral("about")), QStringLiteral("&About..."));

    PopupMenu1 = new QMenu(this);
    Copy1 = PopupMenu1->addAction(Picture(QStringLiteral("Item2")), QStringLiteral("Copy"));
    SelectAll1 = PopupMenu1->addAction(QStringLiteral("Select All"));
    PopupMenu1->addSeparator();
    Find1 = PopupMenu1->addAction(QStringLiteral("Find..."));
    Find1->setShortcut(QKeySequence::Find);
    FindNext1 = PopupMenu1->addAction(QStringLiteral("Find Next"));
    FindNext1->setShortcut(QKeySequence(Qt::Key_F3));
    FindPrevious1 = PopupMenu1->addAction(QStringLiteral("Find Previous"));
    FindPrevious1->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    // The keys work wherever the focus is in the window, not only with the menu open.
    addActions({Find1, FindNext1, FindPrevious1});
    connect(Find1, &QAction::triggered, FindBar1, &FindBar::Open);
    connect(FindNext1, &QAction::triggered, FindBar1, &FindBar::FindNext);
    connect(FindPrevious1, &QAction::triggered, FindBar1, &FindBar::FindPrevious);
    SynEdit1->SetPopupMenu(PopupMenu1);

    FitOnScreen();
}

void TAppForm::FitOnScreen() {
    // Client area 684 x 473 below the menu bar, centred on the screen; smaller where the
    // screen's free area (at its scale) has not the room, with the title bar and the frame
    // the window manager adds.
    const QSize designed(684, 473 + menuBar()->sizeHint().height());
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QSize size =
        screen ? FittedWindowSize(designed, minimumSizeHint(), screen->availableGeometry().size(),
                                  DecorationAllowance(this))
               : designed;
    resize(size);
    CentreOnScreen(this);
}

void TAppForm::KeepControlsWhole() {
    // The window can be made no smaller than shows every control whole. The rows, the
    // view (one line) and the status bar tell their layouts how small they may be; the
    // button strip places its buttons itself, and the menu bar would fold its titles away.
    Panel2->setMinimumWidth(ButtonSave->geometry().right() + 1 + ButtonStart->x());
    menuBar()->setMinimumWidth(menuBar()->sizeHint().width());
}

void TAppForm::ConnectHandlers() {
    // Every command runs through the failure report: a failure ends the command and shows
    // the error box, and the window goes on.
    auto handler = [this](void (TAppForm::*command)()) {
        return [this, command] { RunReportingFailure([&] { (this->*command)(); }); };
    };
    job_->showProgress = [this](const StatusTexts& status) {
        if (!status.progress.isNull()) StatusPanel0->setText(status.progress);
        if (!status.counts.isNull()) StatusPanel1->setText(status.counts);
    };
    job_->ended = [this](const JobEnd& end) { RunReportingFailure([&] { EndJob(end); }); };
    connect(FilterAgain, &QAction::triggered, this, [this] {
        if (!RunGoesOn() && ButtonStart->isEnabled()) ButtonStart->click();
    });
    connect(Button1, &QPushButton::clicked, this, handler(&TAppForm::Button1Click));
    connect(ButtonStart, &QPushButton::clicked, this, handler(&TAppForm::ButtonStartClick));
    connect(ButtonSave, &QPushButton::clicked, this, handler(&TAppForm::ButtonSaveClick));
    connect(Load1, &QAction::triggered, this, handler(&TAppForm::Load1Click));
    connect(Save1, &QAction::triggered, this, handler(&TAppForm::Save1Click));
    connect(Exit1, &QAction::triggered, this, handler(&TAppForm::Exit1Click));
    connect(Help2, &QAction::triggered, this, handler(&TAppForm::Help2Click));
    connect(UpdateNotifications1, &QAction::triggered, this,
            handler(&TAppForm::UpdateNotifications1Click));
    connect(Language1, &QAction::triggered, this, handler(&TAppForm::Language1Click));
    connect(SendFeedback1, &QAction::triggered, this, handler(&TAppForm::SendFeedback1Click));
    connect(About1, &QAction::triggered, this, handler(&TAppForm::About1Click));
    connect(Copy1, &QAction::triggered, this, handler(&TAppForm::Copy1Click));
    connect(SelectAll1, &QAction::triggered, this, handler(&TAppForm::SelectAll1Click));
    connect(TimerChecker, &QTimer::timeout, this, handler(&TAppForm::TimerCheckerTimer));
    if (updateCheck_) TimerChecker->start();

    // The desktop's keys: F10 opens the File menu, Shift+F10 the focused control's context
    // menu, Enter in the path field or a criterion field presses "Filter".
    OpenMenuOnF10(this, File1);
    OpenContextMenuOnShiftF10(this);
    for (QLineEdit* field :
         {Edit1, EditStartsWith, EditEndsWith, EditContains, EditLacks, EditRegex}) {
        ClickOnEnter(field, ButtonStart);
    }
}

// ---- creation ---------------------------------------------------------------------------

void TAppForm::FormCreate() {
    ReadProgramIdentity();
    SetCaptionToAppName();
    DragAcceptFiles(true);
    AllowDroppedFiles(true);
    OpenDataFolderAndSettings();
    LoadInterfaceLanguage();
    TranslateCaptions();
    LockUntilFileOpened();
    SetUpResultView();
}

void TAppForm::ReadProgramIdentity() { LoadProgramIdentity(RunningProgramPath()); }

void TAppForm::SetCaptionToAppName() { setWindowTitle(ToQString(AppName)); }

void TAppForm::DragAcceptFiles(bool accept) { setAcceptDrops(accept); }

void TAppForm::AllowDroppedFiles(bool) {
    // There is no message filter to widen on this system: drops from every program of the
    // user's desktop already reach the window.
}

void TAppForm::OpenDataFolderAndSettings() {
    pelmark::OpenDataFolderAndSettings(RunningProgramPath());
}

void TAppForm::LoadInterfaceLanguage() {
    // The language chosen in the language window, else the user's interface language.
    const std::u16string chosen = SettingsStore ? StoredLanguageChoice(*SettingsStore) : u"";
    pelmark::LoadInterfaceLanguage(chosen, FolderOf(RunningProgramPath()));
}

void TAppForm::TranslateCaptions() {
    // Every caption through the language file; the error box's texts stay as they are.
    Label1->setText(Tr(u"File:"));
    Button1->setText(Tr(u"Load..."));
    for (QLabel* label : {Label7, Label6, Label9, Label10, Label2}) {
        label->setText(Tr(label->text()));
    }
    for (QCheckBox* box : {CheckBox3, CheckBox4, CheckBox5, CheckBox6, CheckBox2}) {
        box->setText(Tr(u"Case-Sensitive"));
    }
    ButtonStart->setText(Tr(u"Filter"));
    ButtonSave->setText(Tr(u"Save..."));
    for (QAction* action :
         {File1->menuAction(), Load1, Save1, Exit1, Encoding1->menuAction(), AutoDetect1,
          Help1->menuAction(), Help2, UpdateNotifications1, Language1, SendFeedback1, About1, Copy1,
          SelectAll1, Find1, FindNext1, FindPrevious1}) {
        action->setText(Tr(action->text()));
    }
    FindBar1->TranslateCaptions();
    FitColumnsToCaptions();
    KeepControlsWhole();
}

void TAppForm::SetLanguageFile(const QString& Filename) {
    StoreLanguageChoice(Filename.toStdU16String());
}

void TAppForm::LockUntilFileOpened() {
    SetCriterionRowsEnabled(false);
    SynEdit1->setEnabled(false);
}

void TAppForm::SetUpResultView() {
    ResultViewSettings settings;
    settings.gutterMinDigits = 3;
    settings.gutterLeftOffset = 5;
    settings.gutterRightOffset = 10;
    settings.tabWidth = 8;
    settings.altSetsBlockMode = true;
    settings.dragDropEditing = true;
    settings.enhanceEndKey = true;
    settings.showScrollHint = true;
    SynEdit1->ApplySettings(settings);
    SynEdit1->confirmLargeCopy = [this](std::uint64_t bytes) {
        return !confirmLargeCopy || confirmLargeCopy(bytes);
    };
    // Text and gutter share the fixed-pitch face at the text's size.
    SynEdit1->setFont(FixedPitchFont(16));
}

void TAppForm::SetCriterionRowsEnabled(bool enabled) {
    for (QWidget* widget : std::initializer_list<QWidget*>{
             Label2, Label6, Label7, Label9, Label10, EditRegex, EditStartsWith, EditEndsWith,
             EditContains, EditLacks, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6,
             ButtonStart}) {
        widget->setEnabled(enabled);
    }
}

// ---- opening a file ---------------------------------------------------------------------

void TAppForm::DosyaYukle(const QString& filename) {
    Edit1->setText(filename);
    Edit1->selectAll();
    SetCriterionRowsEnabled(true);
}

void TAppForm::WMDropFiles(const QStringList& paths) {
    for (const QString& path : paths) DosyaYukle(path.left(kMaxDroppedPathUnits));
}

void TAppForm::OpenFromCommandLine(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (argument.isEmpty() || argument.startsWith(u'-')) continue;
        // A dropped file arrives with its full path; a relative one is taken from the
        // folder the program was started in.
        WMDropFiles({QDir::cleanPath(QDir::current().absoluteFilePath(argument))});
        return;
    }
}

void TAppForm::Button1Click() {
    if (OpenDialog1->exec() != QDialog::Accepted) return;
    const QStringList chosen = OpenDialog1->selectedFiles();
    if (chosen.isEmpty()) return;
    const QString filename = WithDefaultExtension(chosen.first(), kOpenDefaultExtension);
    DosyaYukle(filename);
    OpenDialog1->selectFile(filename);  // the next opening starts from this name
}

void TAppForm::Load1Click() { Button1->click(); }

void TAppForm::dragEnterEvent(QDragEnterEvent* event) {
    if (HasLocalFiles(event->mimeData())) event->acceptProposedAction();
}

void TAppForm::dragMoveEvent(QDragMoveEvent* event) {
    if (HasLocalFiles(event->mimeData())) event->acceptProposedAction();
}

void TAppForm::dropEvent(QDropEvent* event) {
    // Nothing that would change a run is taken while it goes on.
    if (!HasLocalFiles(event->mimeData()) || RunGoesOn()) return;
    event->acceptProposedAction();
    const QStringList paths = LocalFiles(event->mimeData());
    RunReportingFailure([&] { WMDropFiles(paths); });
}

bool TAppForm::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!HasLocalFiles(drag->mimeData())) break;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!HasLocalFiles(drop->mimeData())) break;
            dropEvent(drop);
            return true;
        }
        default:
            break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- the filter run ---------------------------------------------------------------------

EncodingChoice TAppForm::SelectedEncoding() const {
    if (UTF81->isChecked()) return EncodingChoice::Utf8;
    if (ANSI1->isChecked()) return EncodingChoice::Ansi;
    if (UTF16LE1->isChecked()) return EncodingChoice::Utf16Le;
    if (UTF16BE1->isChecked()) return EncodingChoice::Utf16Be;
    return EncodingChoice::AutoDetect;
}

QString TAppForm::StatusPanelText(int panel) const {
    return panel == 0 ? StatusPanel0->text() : StatusPanel1->text();
}

bool TAppForm::RunGoesOn() const { return job_->GoesOn(); }

void TAppForm::ButtonStartClick() {
    // While a run or a save goes on the button reads "Stop".
    if (RunGoesOn()) return StopRun();

    FilterRequest request;
    request.path = Edit1->text().toStdString();
    auto criterion = [](const QLineEdit* field, const QCheckBox* box) {
        return Criterion{field->text().toStdU16String(), box->isChecked()};
    };
    request.criteria.startsWith = criterion(EditStartsWith, CheckBox3);
    request.criteria.endsWith = criterion(EditEndsWith, CheckBox4);
    request.criteria.contains = criterion(EditContains, CheckBox5);
    request.criteria.lacks = criterion(EditLacks, CheckBox6);
    request.criteria.regex = criterion(EditRegex, CheckBox2);
    request.encoding = SelectedEncoding();
    SynEdit1->SetMatchCriteria(request.criteria);
    SynEdit1->setEnabled(true);

    StatusPanel0->setText(TranslatedStatus(u"Please wait..."));
    BeginJob();
    job_->StartRun(std::move(request), StatusPanel1->text());
}

void TAppForm::StopRun() { job_->Stop(); }

void TAppForm::SetRunChangesEnabled(bool enabled) {
    // What would change the run or its result; the view stays usable, Help too.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             Edit1, Button1, EditStartsWith, EditEndsWith, EditContains, EditLacks, EditRegex,
             CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6}) {
        widget->setEnabled(enabled);
    }
    Load1->setEnabled(enabled);
    Encoding1->setEnabled(enabled);
    Save1->setEnabled(enabled);
    if (!enabled) ButtonSave->setEnabled(false);
}

void TAppForm::BeginJob() {
    focusBeforeJob_ = QApplication::focusWidget();
    saveBeforeJob_ = ButtonSave->isEnabled();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    SetRunChangesEnabled(false);
    ButtonStart->setText(Tr(u"Stop"));
}

void TAppForm::EndJob(const JobEnd& end) {
    ButtonStart->setText(Tr(u"Filter"));
    SetRunChangesEnabled(true);
    QApplication::restoreOverrideCursor();
    if (!end.status.progress.isNull()) StatusPanel0->setText(end.status.progress);
    if (!end.status.counts.isNull()) StatusPanel1->setText(end.status.counts);
    // A failed run leaves "Save..." as it was; a result, or the one just saved, can be saved.
    ButtonSave->setEnabled(end.run && end.failure ? saveBeforeJob_ : true);
    if (end.newResult) SynEdit1->CaretToStartInPlace();
    // The control that started the job has the keys again: Enter runs again, Escape stops.
    if (focusBeforeJob_ && focusBeforeJob_->isEnabled() && focusBeforeJob_->window() == this)
        focusBeforeJob_->setFocus(Qt::OtherFocusReason);
    focusBeforeJob_ = nullptr;
    if (end.failure) std::rethrow_exception(end.failure);
}

void TAppForm::closeEvent(QCloseEvent* event) {
    // Closing ends a run or a save that goes on; nothing of a run is kept, and a save
    // given up leaves the previous file as it was.
    StopRun();
    QMainWindow::closeEvent(event);
}

// ---- saving -----------------------------------------------------------------------------

void TAppForm::ButtonSaveClick() {
    const std::optional<QString> chosen = ChooseSaveFile(SaveDialog1);
    if (!chosen) return;
    SaveDialog1->selectFile(*chosen);  // the next save starts from this name
    BeginJob();
    job_->StartSave(chosen->toStdString(), SynEdit1->SharedLines(), StatusPanel0->text());
}

void TAppForm::Save1Click() {
    if (ButtonSave->isEnabled()) {
        ButtonSave->click();
    } else {
        TheDesktop().Beep();
    }
}

// ---- the other commands -----------------------------------------------------------------

void TAppForm::Exit1Click() { QCoreApplication::quit(); }

void TAppForm::Help2Click() {
    try {
        TheDesktop().OpenAddress(HelpAddress(kServiceHost, ToQString(AppProduct)));
    } catch (...) {
        // Opening the help page never reports anything.
    }
}

void TAppForm::Copy1Click() { SynEdit1->CopyToClipboard(); }

void TAppForm::SelectAll1Click() { SynEdit1->SelectAll(); }

void TAppForm::TimerCheckerTimer() { updateCheckTick(); }

void TAppForm::UpdateNotifications1Click() {
    services::SwitchUpdateNotifications(UpdateNotifications1);
}

void TAppForm::Language1Click() {
    ShowLanguageWindow(this, ProgramLanguageWindowEnvironment(
                                 [this](const QString& file) { SetLanguageFile(file); }));
}

void TAppForm::SendFeedback1Click() {
    services::ShowFeedbackWindow(this, ProgramServiceWindowEnvironment());
}

void TAppForm::About1Click() { about::ShowAboutBox(this, ProgramAboutEnvironment()); }

}  // namespace pelmark
