// The loader against real plug-ins: libraries that break one rule each, the well-formed test
// library, and directories holding what is no library or what others could change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "engine/devices/udm/udm_loader.h"
#include "engine/devices/udm/udm_registry.h"
#include "engine/elements/elm_lib.h"
#include "engine/input/elements/element_types.h"
#include "engine/network/element_matrix.h"

namespace qjeng {
namespace {

namespace fs = std::filesystem;

const fs::path kPlugins = UDM_PLUGIN_DIR;

// Element types and the registry are process-wide state, so both are reset before and after each
// test; otherwise a model registered by one test would make the next test's load a duplicate.
class Loader : public ::testing::Test {
protected:
  void SetUp() override {
    ResetElementTypes();
    UdmResetRegistry();
  }
  void TearDown() override {
    ResetElementTypes();
    UdmResetRegistry();
    std::error_code ec;
    if (!scratch_.empty())
      fs::remove_all(scratch_, ec);
  }
  // Returns the texts of this call alone. The flush hands queued keyed messages on, so that
  // capture_ can be asked about them as soon as Load returns.
  std::vector<std::string> Load(const fs::path &dir) {
    texts_.clear();
    UdmLoadDirectory(dir.c_str(), report_);
    common::msg_flush();
    return texts_;
  }
  // A private directory of our own for files made by a test.
  fs::path Scratch() {
    // mkdtemp overwrites the six X characters in place, hence the writable string. It creates the
    // directory with mode 0700, which the loader accepts until a test widens it.
    std::string templ = (fs::temp_directory_path() / "udm_loader_XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr)
      return {};
    // Set only once the directory exists, so TearDown has nothing to remove after a failure; the
    // caller sees the empty path and stops.
    scratch_ = templ;
    return scratch_;
  }

  std::vector<std::string> texts_;
  UdmReport report_{[this](const std::string &t) { texts_.push_back("E " + t); },
                    [this](const std::string &t) { texts_.push_back("I " + t); }};
  fs::path scratch_;
  common::MessageCapture capture_;
};

using Texts = std::vector<std::string>;

TEST_F(Loader, BrokenLibraries) {
  struct Case {
    const char *dir;
    Texts texts;
  };
  // An empty list means the library is passed over without a word: either it has no marker of its
  // own, or the walk of its table meets no row that it registers or reports. For noend the good
  // row is registered first, and the error follows because the walk reaches count without an end
  // row.
  const Case cases[] = {
      {"nomarker", {}},
      {"depmarker", {}},
      {"nosetiv4", {"E The include file udm used to compile nosetiv4.so is obsolete or corrupted."}},
      {"freqfunc", {"E The include file udm used to compile freqfunc.so is obsolete or corrupted."}},
      {"depname", {"E The include file udm used to compile depname.so is obsolete or corrupted."}},
      {"notable", {"E ERROR: notable.so is missing a model table."}},
      {"endfirst", {}},
      {"otheronly", {}},
      {"noend",
       {"I The user model noend has been registered.",
        "E ERROR: Unable to load model table data for: noend.so"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Load(kPlugins / c.dir), c.texts) << c.dir;
    // noend is left out because its one model is registered under the name of its directory, so
    // the lookup does find it.
    if (std::string(c.dir) != "noend") {
      EXPECT_EQ(UdmKindOfName(c.dir), -1) << c.dir;
    }
  }
  EXPECT_EQ(UdmKindOfName("LOWER"), -1) << "kinds are compared exactly";
}

TEST_F(Loader, ModelsLibrary) {
  const Texts texts = Load(kPlugins / "models");
  // The texts follow the rows of the table: a refused row is reported and the walk goes on to the
  // next. A row that cannot be parsed gives two texts, the cause and then the load error, and the
  // truncation warning comes before the confirmation of the same model.
  const Texts expected = {
      "I The user model URES has been registered.",
      "E Warning(models.so): The model name AMPLIFIER1 is too long. It has been truncated to 8 characters.",
      "I The user model AMPLIFIER1 has been registered.",
      "I The user model PARAMS has been registered.",
      "E Error(models.so): Invalid default value abc.",
      "E ERROR: Unable to load model table data for: BADW",
      "E Error(models.so): Invalid default value .",
      "E ERROR: Unable to load model table data for: EMPTYW",
      "I The user model LONGP has been registered.",
      "I The user model NL3 has been registered.",
      "E Failure to register user model NLP.",
      "E Failure to register user model NLFEW.",
      "I The user model NLB has been registered.",
      "E Failure to register user model NLV.",
      "I The user model USUB has been registered.",
      "I The user model UTHROW has been registered.",
      "I The user model UMSG has been registered.",
  };
  EXPECT_EQ(texts, expected);
  // Lookups ignore case, and a long name is found by its first eight characters: AMPLIFIER1
  // answers to "amplifie".
  EXPECT_EQ(UdmKindOfName("ures"), 0);
  EXPECT_EQ(UdmKindOfName("amplifie"), 0);
  EXPECT_EQ(UdmKindOfName("nlb"), 1);
  EXPECT_EQ(UdmKindOfName("XYZ"), -1);
  // NLB is number 2 although NLP and NLFEW stand before it in the table: a refused row uses up no
  // number.
  EXPECT_EQ(GetNLinUdmType(2), FindElmType("NLB"));

  // Loaded again, every model is a duplicate and the first registrations stay.
  const size_t registered = udmRegistry().nodes.size();
  const Texts again = Load(kPlugins / "models");
  EXPECT_NE(std::find(again.begin(), again.end(), "E Failure to register user model URES."), again.end());
  EXPECT_TRUE(capture_.contains("URES is already the keyword of a user-defined element"));
  // An unchanged node count shows that the refused duplicates added nothing to the registry.
  EXPECT_EQ(udmRegistry().nodes.size(), registered);
}

TEST_F(Loader, WhatIsNoLibraryAndWhatOthersCanChange) {
  const fs::path dir = Scratch();
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir / "junk.so") << "not a shared object\n";
  // A directory whose name ends in .so passes the extension test but is no regular file, so it
  // yields no text below.
  fs::create_directory(dir / "x.so");
  fs::copy_file(kPlugins / "models" / "models.so", dir / "open.so");
  // The permission test comes before dlopen, so the initialisers of this copy never run.
  fs::permissions(dir / "open.so", fs::perms::others_write, fs::perm_options::add);
  // The names are sorted before loading, so junk.so is reported before open.so whatever order the
  // file system lists them in.
  EXPECT_EQ(Load(dir),
            (Texts{"E A failure occurred while trying to load: junk.so",
                   "E The user model library open.so was not loaded: other users can change it."}));
  EXPECT_EQ(UdmKindOfName("URES"), -1);

  // The same library in a directory that others can write is refused too.
  fs::permissions(dir / "open.so", fs::perms::others_write, fs::perm_options::remove);
  // With junk.so gone and the file's own permission restored, the directory's mode is the one
  // remaining ground for refusal.
  fs::remove(dir / "junk.so");
  fs::permissions(dir, fs::perms::others_write | fs::perms::others_exec, fs::perm_options::add);
  EXPECT_EQ(Load(dir),
            (Texts{"E The user model library open.so was not loaded: other users can change it."}));
  EXPECT_EQ(UdmKindOfName("URES"), -1);
}

// The services reach a real library: its resistor is evaluated, and an exception thrown inside
// it ends only that element.
TEST_F(Loader, ModelsOfALibraryEvaluate) {
  Load(kPlugins / "models");
  // Fills the current element the way a circuit would: ElmFirstPar is the node count and the value
  // goes to that same index of ElmPar, so ures with 2 nodes has its 25 at index 2.
  const auto evaluate = [](std::string_view keyword, int32_t nodes, float value) {
    common::ResetCurrentElement();
    auto &e = common::currentElement();
    e.ElmType = FindElmType(keyword);
    e.ElmFirstPar = nodes;
    e.ElmPar[static_cast<size_t>(nodes)] = value;
    e.ElmFreqD = 1e9;
    e.ElmTemp = 298.0f;
    // Cleared so that the entries checked below can come from this evaluation alone.
    elementMatrix() = ElementMatrix{};
    ElmLib();
    common::msg_flush();
  };
  // The throwing model runs first, so the zero ErrFlag after ures shows that the failure does not
  // carry over.
  evaluate("uthrow", 1, 0.0f);
  EXPECT_EQ(common::errorWords().code, common::msgkey::kUdmModelThrew);
  evaluate("ures", 2, 25.0f);
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
  // 25 ohms give 1 / 25 = 0.04 siemens, negative off the diagonal; the noise entry scales that
  // with the temperature, 298 * 0.04 = 11.92.
  EXPECT_DOUBLE_EQ(elementMatrix().Y(1, 2).real(), -0.04);
  EXPECT_DOUBLE_EQ(elementMatrix().C(1, 1).real(), 298.0 * 0.04);
}

TEST_F(Loader, MissingDirectoryIsSilent) {
  EXPECT_TRUE(Load(kPlugins / "no such directory").empty());
  texts_.clear();
  // Called directly because Load takes a path, which cannot stand for a null pointer.
  UdmLoadDirectory(nullptr, report_);
  EXPECT_TRUE(texts_.empty());
  // A default UdmReport holds empty functions. Calling one would throw std::bad_function_call, so
  // the loader must test each before use.
  UdmLoadDirectory((kPlugins / "models").c_str(), UdmReport{});
  EXPECT_EQ(UdmKindOfName("URES"), 0) << "null callbacks are skipped";
}

} // namespace
} // namespace qjeng
