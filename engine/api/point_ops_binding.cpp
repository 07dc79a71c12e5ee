// The operations of an analysis point that floors above the linear analysis fill (the reduction of
// the harmonic-balance solver, the port-matrix routines of the results side): the frame binds them
// into the point's table when the engine is initialised.
#include "engine/api/point_ops_binding.h"

#include "engine/core/seams/hbsolve.h"
#include "engine/datamgr/portmat/portmat.h"
#include "engine/linear/analysis_point.h"
#include "engine/network/element_matrix.h"

namespace qjeng {

namespace {

// Both matrices of the element matrix, the noise correlation carried along.
constexpr int32_t kWithNoise = -1;

int32_t ReduceElementMatrix(int32_t n, int32_t kept) {
  ElementMatrix &em = elementMatrix();
  int32_t order = n;
  CplxReduce(em.Y.a, em.C.a, kMatDim, order, kept, kWithNoise);
  return order;
}

} // namespace

void BindFramePointOps() {
  PointOps ops = pointOps();
  ops.cplxReduce = ReduceElementMatrix;
  ops.portYRed = PortYRed;
  ops.addTermY = AddTermY;
  ops.addTermYS = AddTermYS;
  ops.shortNodes = ShortNodes;
  BindPointOps(ops);
}

} // namespace qjeng
