// Switching the language: every labelled control, the list headers and types,
// the language button and menu, in the three languages.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>

#include "app/frmMain.h"
#include "catalogue/clip_list_model.h"
#include "modal_watch.h"
#include "widgets/controls.h"
#include "widgets/glow_button.h"
#include "i18n/text_ids.h"
#include "window_probe.h"

using brivan::app::TfrmMain;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

class Language : public ::testing::Test {
 protected:
  void SetUp() override {
    // The env folder is created under the temporary folder before the window is constructed with
    // that folder's path.
    QDir().mkpath(dir_.path() + "/env");
    w_ = std::make_unique<TfrmMain>(dir_.path());
    w_->show();
  }
  QTemporaryDir dir_;
  std::unique_ptr<TfrmMain> w_;
};

}  // namespace

// The cases run in order English, Japanese, Korean, so the last switch is to Korean, which is why
// the settings file must hold DEFAULT=KOR afterwards.
TEST_F(Language, EachSwitchRelabelsTheWindow) {
  struct Case {
    const char* code;
    // The menu handler for this language, called on the window through ->* at the top of the loop.
    void (TfrmMain::*click)();
    const char *speed, *emergency, *reset, *select, *languageButton, *japItem, *korItem, *nameHeader, *sizeHeader,
        *normalType, *hint;
  } cases[] = {
      {"ENG", &TfrmMain::mnuEngClick, "Speed", "Emergency", "Reset", "Select media", "English", "Japanese", "Korean",
       "File Name", "Size", "Normal", "Play/Pause"},
      {"JAP", &TfrmMain::mnuJapClick, "速度", "衝撃検知", "リセット", "メディアを選択", "日本語", "日本語", "韓国語",
       "ファイル名", "サイズ", "常時", "再生/一時停止"},
      {"KOR", &TfrmMain::mnuKorClick, "속도", "상황발생", "초기화", "미디어 선택", "한국어", "일본어", "한국어", "파일이름",
       "크기", "상시", "재생/일시중지"},
  };
  // One clip row gives the grid a row 1 whose type cell must be translated; row 0 holds the column
  // headers.
  w_->grdFilesModel->SetRows({brivan::catalogue::MakeClipRow({"FILE1.AVI", "/x/FILE1.AVI", 1, 1}, {}, "?")});
  for (const Case& c : cases) {
    (w_.get()->*c.click)();
    EXPECT_EQ(w_->CurrentLang(), c.code);
    EXPECT_EQ(w_->Label7->text(), U(c.speed)) << c.code;
    EXPECT_EQ(w_->chkEvent->text(), U(c.emergency)) << c.code;  // text 130, not its English "Event"
    EXPECT_EQ(w_->btnReset->text(), U(c.reset)) << c.code;
    EXPECT_EQ(w_->btnReset->hint(), U(c.reset)) << c.code;
    EXPECT_EQ(w_->btnOpenFolder->text(), U(c.select)) << c.code;
    // The Select media button has an empty hint in every language.
    EXPECT_TRUE(w_->btnOpenFolder->hint().isEmpty());
    EXPECT_EQ(w_->btnLanguage->text(), U(c.languageButton)) << c.code;
    // The English menu item keeps its English text, while the other two items follow the chosen
    // language.
    EXPECT_EQ(w_->mnuEng->text(), "English");
    EXPECT_EQ(w_->mnuJap->text(), U(c.japItem)) << c.code;
    EXPECT_EQ(w_->mnuKor->text(), U(c.korItem)) << c.code;
    EXPECT_EQ(w_->GridCell(brivan::catalogue::kColName, 0), U(c.nameHeader)) << c.code;
    EXPECT_EQ(w_->GridCell(brivan::catalogue::kColSize, 0), U(c.sizeHeader)) << c.code;
    // The number column header stays "No." in all three languages.
    EXPECT_EQ(w_->GridCell(brivan::catalogue::kColNumber, 0), "No.");
    EXPECT_EQ(w_->GridCell(brivan::catalogue::kColType, 1), U(c.normalType)) << c.code;
    EXPECT_EQ(w_->btnPlay->hint(), U(c.hint)) << c.code;
    EXPECT_EQ(w_->btnClose->hint(), "Close");  // no text id: the English hint in every language
    // The English item is checked only in the English case and must be unchecked after each other
    // switch.
    EXPECT_TRUE(w_->mnuEng->isChecked() == (QString(c.code) == "ENG"));
  }
  QFile ini(w_->SettingsPath());
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  EXPECT_TRUE(ini.readAll().contains("DEFAULT=KOR"));
}

TEST_F(Language, UnknownCodeAppliesNothingAndMessagesStaySilent) {
  // Setting the code through the probe bypasses the menu handlers, so no language is applied yet.
  WindowProbe::gstrDefaultLang(*w_) = "XYZ";
  EXPECT_FALSE(w_->LanguageApplied());
  EXPECT_EQ(w_->TextIfApplied(brivan::i18n::kTextFileMissing), std::nullopt);
  const QString before = w_->Label7->text();
  // Applying an unknown code leaves every label as it was.
  w_->prApplyLang();
  EXPECT_EQ(w_->Label7->text(), before);
  // The watch records the text of each message box that opens after this point.
  ModalWatch watch;
  w_->ShowMessageId(brivan::i18n::kTextFileMissing);
  EXPECT_TRUE(watch.texts().isEmpty());
  // Choosing English applies a language, so the same message id now shows its English text.
  w_->mnuEngClick();
  EXPECT_TRUE(w_->LanguageApplied());
  w_->ShowMessageId(brivan::i18n::kTextFileMissing);
  EXPECT_EQ(watch.texts(), QStringList({"Selected file does not exists."}));
}
