// The about box: the logo, the program's version, description and legal notice, and the
// system's name; a click with Alt held shows the program's folders.
#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class TVersionInfo;
class TWeXPanel;

class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);
    ~TAboutBox() override;
    // Modal; frees nothing (the caller owns the box).
    void Execute();
    // What a click shows with Alt held.
    QString DiagnosticText() const;

    TWeXPanel *Panel1;
    QLabel *Image1;
    QLabel *Label1, *FileVersionLab;
    QLabel *Label2, *FileDescriptionLab;
    QLabel *Label3, *FileCopyRightsLab;
    QLabel *Label4, *OSVerLab;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void FormMouseDown();
    std::unique_ptr<TVersionInfo> fVersionInfo;
};
