// The window's page beyond the plain one comes from the user's settings
// file alone: without it the page is the plain page, with it the page the
// batch makes with the same choices, and a file that cannot be used is told
// in a message while the page stays plain.
#include <cstdlib>
#include <fstream>

#include "calendar/calendar.h"
#include "flow/program_fixture.h"
#include "text/sjis.h"

namespace pomurino::testing {
namespace {

class WindowSettingsTest : public ProgramFlow {
 protected:
  void SetUp() override {
    ProgramFlow::SetUp();
    config_ = folder_ / "config";
    std::filesystem::create_directories(config_ / "pomurino");
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
  void WriteSettings(const std::string& text) {
    std::ofstream(config_ / "pomurino" / "pomurino.conf") << text;
  }
  // The page of 2027-05 in a session: the settings taken at its start as
  // the window's program takes them, or none.
  Bitmap PageOf(ScriptedSession& session, bool take_settings) {
    if (take_settings) session.host().Then([&session] { TakeDaySettings(session.state()); });
    session.Press(MenuEntry::kMakeCalendar);
    session.host().Answer(DialogReply::Text("2027"));
    session.host().Answer(DialogReply::Text("5"));
    session.Run();
    return session.state().pageImage.image->Clone().value();
  }
  std::filesystem::path config_;
};

bool SamePixels(const Bitmap& a, const Bitmap& b) {
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (!(a.pixel(x, y) == b.pixel(x, y))) return false;
    }
  }
  return a.width() == b.width() && a.height() == b.height();
}

TEST_F(WindowSettingsTest, WithoutTheFileTheWindowsPageIsThePlainPage) {
  const Bitmap with_none = PageOf(*FreshSession(), true);
  EXPECT_TRUE(SamePixels(with_none, PageOf(*FreshSession(), false)));
}

TEST_F(WindowSettingsTest, TheFileGivesTheWindowThePageTheBatchMakes) {
  std::ofstream(config_ / "pomurino" / "family.csv") << "05-20,健太,2017\n";
  WriteSettings("era=yes\nrokuyo=yes\nholiday-names=yes\nweek-start=monday\ndates=family.csv\n");
  const Bitmap from_settings = PageOf(*FreshSession(), true);
  EXPECT_FALSE(SamePixels(from_settings, PageOf(*FreshSession(), false)));

  days::DayChoices choices;
  choices.era = choices.rokuyo = choices.holiday_names = true;
  choices.week_start = std::chrono::Monday;
  days::MarkedDay kenta;
  kenta.date = std::chrono::May / 20;
  kenta.label = "健太";
  kenta.counted_from = 2017;
  kenta.count_word = "歳";
  choices.marked.push_back(kenta);
  auto batch_like = FreshSession();
  batch_like->SetDayChoices(choices);
  EXPECT_TRUE(SamePixels(from_settings, PageOf(*batch_like, false)));
}

TEST_F(WindowSettingsTest, AFileThatCannotBeUsedIsToldAndThePageStaysPlain) {
  WriteSettings("era=yes\ncolour=pink\n");
  auto session = FreshSession();
  // As the window's program: taken at the start, told once the window is up.
  session->host().Then([&session] {
    TakeDaySettings(session->state());
    TellSettingsNotice(session->state());
  });
  session->host().Answer(DialogReply::Button(MessageAnswer::kOk));
  const Bitmap page = PageOf(*session, false);
  EXPECT_TRUE(SamePixels(page, PageOf(*FreshSession(), false)));
  ASSERT_FALSE(session->host().dialogs().empty());
  const DialogRecord& notice = session->host().dialogs().front();
  EXPECT_EQ(notice.title, "設定ファイル");
  EXPECT_NE(notice.text.find("pomurino.conf\n2行目：知らない項目です"), std::string::npos)
      << notice.text;
}

}  // namespace
}  // namespace pomurino::testing
