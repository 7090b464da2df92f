#pragma once
// "Select Character": the character pictures (.bmp) of a folder, a preview of the selected one,
// and Apply, which makes it the own video's input. Modeless; it deletes itself when closed and
// tells its owner, which keeps a pointer to it. Owner thread: the user-interface thread.
#include <QDialog>
#include <QString>

class QListWidget;
class QLineEdit;
class QPushButton;
class QLabel;

class CharacterDlgOwner {
public:
    virtual ~CharacterDlgOwner() = default;
    // The video library's BvVideo_LoadSelfCharacter.
    virtual void LoadSelfCharacter(const std::string& path) = 0;
    // Switches the own video input to the character picture.
    virtual void SelectCharacterInput() = 0;
    // The dialog is gone: forget the pointer to it.
    virtual void CharacterDialogGone() = 0;
};

class CCharacterDlg final : public QDialog {
    Q_OBJECT
public:
    CCharacterDlg(CharacterDlgOwner& owner, const QString& folder, QWidget* parent = nullptr);
    ~CCharacterDlg() override;

    // Lists the folder's .bmp files (names without the extension) and selects the first.
    void FillList();
    // The folder followed by the selected picture's file name; empty when nothing is selected.
    QString SelectedFile() const;
    void SetFolder(const QString& folder);
    QString Folder() const;
    void Apply();

    QListWidget* List() const { return list_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showPreview();

    CharacterDlgOwner& owner_;
    QLineEdit* folder_;
    QListWidget* list_;
    QLabel* preview_;
};
