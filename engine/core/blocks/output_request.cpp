// The output request and the point words of the linear tables.
#include "engine/core/blocks/output_request.h"

namespace qjeng {

OutReq &outReq() {
  static OutReq record;
  return record;
}

LinPoint &linPoint() {
  static LinPoint record;
  return record;
}

} // namespace qjeng
