/*
 * Builds the about dialog and the bilingual notice for the projection library. The constructor
 * sets up the form in its compact layout. SetInfoBoxVisible switches between two fixed layouts,
 * and SetInfoText fills the info box. Each non-spontaneous show runs FormShow, which translates
 * the form, fills in the product line, notice and web link, and centers the box on the primary
 * screen. ShowAboutBox ties these together: it enables the info box, fills it with the maker's
 * notice and the library notice for the current language, and runs the box modally.
 */
#include "app/AboutBox.h"

#include "app/AppIdentity.h"
#include "app/AppLanguage.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "foundation/gui/QtText.h"
#include "foundation/gui/RUrllabel.h"
#include "ui_TAboutBox.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>

namespace {

constexpr int kClientWidth = 387;

struct TAboutLayout {
    int clientHeight;
    int panelHeight;
    int okTop;
};
// Each field of the layout with info is 100 larger than without (323/223, 263/163, 282/182), so
// the panel, the OK button and the window grow together.
constexpr TAboutLayout kWithInfo{323, 263, 282};
constexpr TAboutLayout kWithoutInfo{223, 163, 182};

const char kProjAuthorship[] =
    "PROJ.4 Cartographic Projections Library, Copyright (c) 2000, Frank Warmerdam";

const char kProjDisclaimerEnglish[] =
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS "
    "OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, "
    "FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL "
    "THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER "
    "LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING "
    "FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER "
    "DEALINGS IN THE SOFTWARE.";

const char kProjDisclaimerPolish[] =
    "OPROGRAMOWANIE JEST DOSTARCZANE W STANIE, W JAKIM JEST (\"AS IS\"), BEZ "
    "JAKIEJKOLWIEK GWARANCJI, WYRAŹNEJ LUB DOROZUMIANEJ, W TYM MIĘDZY INNYMI "
    "GWARANCJI PRZYDATNOŚCI HANDLOWEJ, PRZYDATNOŚCI DO OKREŚLONEGO CELU ORAZ "
    "NIENARUSZANIA PRAW. W ŻADNYM WYPADKU AUTORZY ANI POSIADACZE PRAW AUTORSKICH "
    "NIE PONOSZĄ ODPOWIEDZIALNOŚCI ZA JAKIEKOLWIEK ROSZCZENIA, SZKODY LUB INNĄ "
    "ODPOWIEDZIALNOŚĆ, WYNIKAJĄCE Z UMOWY, CZYNU NIEDOZWOLONEGO LUB INNEJ "
    "PODSTAWY, POWSTAŁE Z OPROGRAMOWANIA, W ZWIĄZKU Z NIM, JEGO UŻYCIEM LUB "
    "INNYMI DZIAŁANIAMI Z NIM ZWIĄZANYMI.";

} // namespace

std::string AboutProjNotice(const std::string& languageName)
{
    // Only a non-empty name other than "Polski" picks English: "English" gives English, while ""
    // and "Polski" give Polish.
    const bool english = !languageName.empty() && languageName != "Polski";
    std::string text = english ? "Portions of this software:" : "Fragmenty tego oprogramowania:";
    text += "\n";
    text += kProjAuthorship;
    text += "\n";
    text += english ? "under the following terms:" : "pod następującymi warunkami:";
    text += "\n";
    text += english ? kProjDisclaimerEnglish : kProjDisclaimerPolish;
    return text;
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TAboutBox>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);

    // The info box takes the window's background colour as its base, so its text sits on the
    // dialog background rather than on an edit field's.
    QPalette memo = ui->InfoBox->palette();
    memo.setColor(QPalette::Base, palette().color(QPalette::Window));
    ui->InfoBox->setPalette(memo);
    ui->InfoBox->hide();

    connect(ui->OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
    // Applies the compact layout at once, so a box shown without a call to SetInfoBoxVisible still
    // has sizes that match its contents.
    SetInfoBoxVisible(false);
}

TAboutBox::~TAboutBox() = default;

bool TAboutBox::InfoBoxVisible() const
{
    // Uses isHidden rather than isVisible, because isVisible is false for every child while the
    // dialog itself is not shown; isHidden reflects only the explicit setting.
    return !ui->InfoBox->isHidden();
}

void TAboutBox::SetInfoBoxVisible(bool visible)
{
    ui->InfoBox->setVisible(visible);
    const TAboutLayout& layout = visible ? kWithInfo : kWithoutInfo;
    ui->Panel1->resize(ui->Panel1->width(), layout.panelHeight);
    ui->OKButton->move(ui->OKButton->x(), layout.okTop);
    // A fixed size also stops the user from resizing the box.
    setFixedSize(kClientWidth, layout.clientHeight);
}

void TAboutBox::SetInfoText(const std::string& text)
{
    ui->InfoBox->setPlainText(Q(text));
}

void TAboutBox::FormShow()
{
    if (GlobalLanguage)
        GlobalLanguage->Translate();
    setWindowTitle(Q(GetTranslatedMessage("About...", "O programie...")));
    ui->ProductName->setText(Q(AppProductAndVersion()));
    ui->Copyright->setText(Q(AppCopyrightNotice()));
    ui->RUrllabel1->setText(QString::fromLatin1(AppMakerWebAddress));
    ui->RUrllabel1->SetURL(QString::fromLatin1(AppMakerWebAddress));
    // frameGeometry includes the window frame, so the whole window is centered on the screen's
    // available area; with no primary screen the position is left as it is.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TAboutBox::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored, so only a show the program asks for refills the texts and recenters the box.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TAboutBox::OKButtonClick()
{
    accept();
}

void ShowAboutBox()
{
    TAboutBox box;
    box.SetInfoBoxVisible(true);
    // The info text is the maker's notice, a newline, then the library notice in the language
    // named by AppLanguageName.
    box.SetInfoText(AppCopyrightNotice() + "\n" + AboutProjNotice(AppLanguageName));
    ExecModal(box);
}
