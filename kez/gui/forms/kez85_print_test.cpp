// Printing the output of a form: the page count, where the lines land on a page, and the pages a
// PDF printer receives.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>

#include "kez/gui/forms/structure_form.h"
#include "kez/gui/output/print_layout.h"
#include "kez/gui/testing/kez85_forms_fixture.h"

namespace kez {
namespace {

using Printing = test::FormFixture;

QStringList numbered(int count) {
  QStringList l;
  for (int i = 0; i < count; ++i)
    l << QStringLiteral("line %1").arg(i + 1);
  return l;
}

// The rows of the image that hold ink.
std::vector<int> inkedRows(const QImage &image) {
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) {
        rows.push_back(y);
        break;
      }
  return rows;
}

TEST(PrintLayout, PagesHoldFiftyTwoLines) {
  struct Case {
    int lines, pages;
  };
  for (const Case &c :
       {Case{0, 1}, Case{1, 1}, Case{51, 1}, Case{52, 1}, Case{53, 2}, Case{104, 2}, Case{105, 3}})
    EXPECT_EQ(PrintPageCount(c.lines), c.pages) << c.lines;
}

TEST(PrintLayout, LinesFillThePageFromTheTop) {
  test::formApplication();
  // One pixel per ten page units: line k has its baseline at (200 + 120 k) / 10.
  QImage page(600, kPrintPageUnits / 10, QImage::Format_RGB32);
  for (const auto &[count, pageNumber, lastBaseline] :
       {std::tuple{52, 1, 20 + 12 * 51}, std::tuple{53, 2, 20}}) {
    page.fill(Qt::white);
    QPainter p(&page);
    PrintOutputPage(p, page.rect(), numbered(count), pageNumber);
    p.end();
    const std::vector<int> rows = inkedRows(page);
    ASSERT_FALSE(rows.empty()) << count;
    EXPECT_GE(rows.front(), 20 - 12) << count; // the first line sits under the top margin
    EXPECT_LE(rows.back(), lastBaseline + 3) << count;
    EXPECT_GE(rows.back(), lastBaseline - 3) << count;
  }
}

TEST_F(Printing, PdfPagesFollowTheOutput) {
  auto &v = open<CMicrostripView>();
  for (const auto &[count, pages] : {std::pair{0, 1}, std::pair{52, 1}, std::pair{53, 2}}) {
    doc_->outputLines = numbered(count);
    const QString pdf = root + QStringLiteral("/out%1.pdf").arg(count);
    {
      QPrinter printer(QPrinter::HighResolution);
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(pdf);
      v.PrintView(printer);
    }
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << count;
    const QString text = QString::fromLatin1(f.readAll());
    static const QRegularExpression pageObject(QStringLiteral("/Type\\s*/Page(?!s)"));
    EXPECT_EQ(text.count(pageObject), pages) << count;
  }
}

} // namespace
} // namespace kez
