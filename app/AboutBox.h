#pragma once
// The about box: product name and version, the maker's notice and web
// site, and (in InfoBox) the notice on the PROJ library.
#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class TAboutBox;
}
class QShowEvent;

class TAboutBox : public QDialog {
    Q_OBJECT
    Q_PROPERTY(bool InfoBoxVisible READ InfoBoxVisible WRITE SetInfoBoxVisible)

public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    // Whether InfoBox is shown; setting it also resizes the box
    // (client 387 x 323 with it, 387 x 223 without).
    bool InfoBoxVisible() const;
    void SetInfoBoxVisible(bool visible);

    // Translates the form and sets the caption and texts; runs whenever
    // the box is shown.
    void FormShow();
    void SetInfoText(const std::string& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OKButtonClick();

    std::unique_ptr<Ui::TAboutBox> ui;
};

// The notice on the PROJ library: in Polish for "Polski" and an empty
// language name, else in English. Lines separated by "\n".
std::string AboutProjNotice(const std::string& languageName);

// The help menu's "About": fills the box for the current language and shows
// it modally (through the dialog seam).
void ShowAboutBox();
