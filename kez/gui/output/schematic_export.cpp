// Symbol-file reading, parameter filling and the schematic file itself.
#include "kez/gui/output/schematic_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

namespace kez {

namespace {

bool isSkipped(const QByteArray &line) {
  for (const char *word : {"primitive", "port", "length", "order", "symmetry"})
    if (line.contains(word))
      return true;
  return false;
}

// The leading integer of a word as the C library reads it ("12ab" is 12, "x" is 0), kept
// within 32 bits.
int32_t leadingInt(const QByteArray &word) {
  const char *begin = word.constData();
  const char *end = begin + word.size();
  if (begin != end && *begin == '+')
    ++begin;
  long long v = 0;
  const auto r = std::from_chars(begin, end, v);
  if (r.ec == std::errc::result_out_of_range)
    return *begin == '-' ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
  if (r.ec != std::errc())
    return 0;
  if (v > std::numeric_limits<int32_t>::max())
    return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min())
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

std::array<int32_t, 4> parseBbox(const QByteArray &line) {
  std::array<int32_t, 4> b{};
  const QList<QByteArray> words = line.simplified().split(' ');
  for (qsizetype i = 1; i < words.size() && i <= 4; ++i)
    b[static_cast<std::size_t>(i - 1)] = leadingInt(words[i]);
  return b;
}

} // namespace

SymbolFile ParseSymbolText(const QByteArray &text) {
  SymbolFile file;
  qsizetype pos = 0;
  while (pos < text.size()) {
    const qsizetype lf = text.indexOf('\n', pos);
    QByteArray line = lf < 0 ? text.mid(pos) : text.mid(pos, lf - pos);
    QByteArray ending("\n");
    if (lf >= 0 && line.endsWith('\r')) {
      line.chop(1);
      ending = "\r\n";
    }
    pos = lf < 0 ? text.size() : lf + 1;
    if (line.contains("[layers]"))
      break;
    if (isSkipped(line))
      continue;
    if (line.contains("p ")) {
      // A required parameter keeps its whole line; the others keep only their name.
      const qsizetype colon = line.indexOf(':');
      if (!line.contains("*req*") && colon >= 0) {
        line.truncate(colon + 1);
        ending = "\n";
      }
      file.paramLines.push_back({line, ending});
    } else if (line.contains("bbox")) {
      file.bbox = parseBbox(line);
    }
  }
  return file;
}

QList<QByteArray> SchematicHeader(const QByteArray &symbol, const std::array<int32_t, 4> &bbox) {
  // 64-bit sums: the values come from a file and may be anything a 32-bit integer holds.
  const int64_t b1 = bbox[0], b2 = bbox[1], b3 = bbox[2], b4 = bbox[3];
  return {"[schematic2]",
          "ver 40",
          "uniq 0",
          "[tools]",
          "[detail]",
          "[cell use]",
          "use " + symbol + ' ' + QByteArray::number(b1) + ' ' + QByteArray::number(b2 - b4 / 8) +
              " 50 256 " + symbol + "#0",
          "xform 0 " + QByteArray::number((b1 + b3) / 2) + ' ' + QByteArray::number((b2 + b4) / 2)};
}

QString ParamNameOf(const QByteArray &line) {
  const qsizetype colon = line.indexOf(':');
  const QByteArray head = colon < 0 ? line : line.left(colon);
  const QList<QByteArray> words = head.simplified().split(' ');
  return words.isEmpty() ? QString() : QString::fromLatin1(words.last());
}

QByteArray FillParamLine(const QByteArray &line, const ParamSource &source) {
  if (line.contains("label"))
    return line + source.substrateName.toLatin1();
  if (!line.contains("p "))
    return line;
  if (line.contains("medium"))
    return line + source.medium.toLatin1();
  const qsizetype colon = line.indexOf(':');
  if (colon < 0 || !source.value)
    return line;
  const QString value = source.value(ParamNameOf(line));
  if (value.isEmpty())
    return line;
  return line.left(colon + 1) + value.toLatin1();
}

QByteArray SchematicText(const QByteArray &symbol, const SymbolFile &file, const ParamSource &source) {
  QByteArray out;
  for (const QByteArray &h : SchematicHeader(symbol, file.bbox))
    out += h + '\n';
  for (const SymbolLine &l : file.paramLines)
    out += FillParamLine(l.text, source) + l.ending;
  out += "[comments]\n";
  return out;
}

QString OrvPath(const QString &value) {
  QString p = value.trimmed();
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return p;
}

QString SymbolFilePath(const QString &libraryRoot, const QString &symbol) {
  QString root = OrvPath(libraryRoot);
  while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
    root.chop(1);
  return root + QStringLiteral("/library/orv/") + symbol + QStringLiteral(".sym");
}

QString WriteSchematicFile(const QString &path, const QByteArray &bytes) {
  const QByteArray name = QFile::encodeName(path);
  // No link is followed and nothing but a plain file is written (a pipe would block the form).
  const int fd =
      ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP)
      return QStringLiteral("it is a symbolic link");
    return QString::fromLocal8Bit(std::strerror(error));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return QStringLiteral("it is not a plain file");
  }
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return QString::fromLocal8Bit(std::strerror(error));
    }
    done += n;
  }
  if (::close(fd) != 0)
    return QString::fromLocal8Bit(std::strerror(errno));
  return QString();
}

} // namespace kez
