#pragma once
// The geometry of the core-image orbit: branch boxes on an ellipse around a round hub, left and right
// sectors kept free, each branch's relation text on its arrow, the hub's size and its label's place.
// Pure computation over sizes measured beforehand; runs in every layout pass of the orbit view.

#include <cstddef>
#include <vector>

namespace vokra {

struct CoreImageOrbitLayoutTestAccess;

struct OrbitPoint {
  double x = 0, y = 0;
};

struct OrbitNodeMetrics {
  double boxHalfWidth = 0, boxHalfHeight = 0;
  double textHalfWidth = 0, textHalfHeight = 0;
};

struct OrbitNodePlacement {
  std::size_t index = 0;
  OrbitPoint boxCenter, textCenter;
  OrbitPoint direction;  // unit vector from the centre towards the box
  double boxReach = 0;   // the box's extent from its centre along `direction`
  OrbitPoint lineStart, lineEnd;
};

struct OrbitLayoutResult {
  OrbitPoint center;
  double hubDiameter = 0;
  OrbitPoint labelCenter;
  double labelWidth = 0;
  std::vector<OrbitNodePlacement> nodes;
};

class CoreImageOrbitLayout {
 public:
  // `labelWidth` is the measured width of the hub's label. Angles run clockwise from the +x axis.
  static OrbitLayoutResult compute(double width, double height, double labelWidth,
                                   const std::vector<OrbitNodeMetrics>& nodes);

  // Arc lengths of the ellipse from `start`, sampled at 721 angles.
  struct ArcTable {
    std::vector<double> thetas, lengths;
    double total = 0;
    static ArcTable build(double rx, double ry, double start);
    double arcAt(double theta) const;  // the nearest sample
    double thetaAt(double length) const;  // by bisection and linear interpolation, not wrapped into [0, 2π)
  };
  struct SectorAlloc {
    std::vector<double> angles;
    double crowding = 0;
    bool fits = false;
  };
  struct SpanPlacement {
    std::vector<double> thetas;
    double span = 0, needed = 0;
  };

 private:
  friend struct CoreImageOrbitLayoutTestAccess;

  static SectorAlloc _bestSectorLayout(const std::vector<OrbitNodeMetrics>& nodes, double rx, double ry);
  static SectorAlloc _sectorAngles(const std::vector<OrbitNodeMetrics>& nodes, double rx, double ry, int degrees);
  // The same over a table already built from the start −degrees.
  static SectorAlloc _sectorAnglesOn(const std::vector<OrbitNodeMetrics>& nodes, double rx, double ry, int degrees,
                                     const ArcTable& table);
  static SpanPlacement _placeInSpan(const std::vector<OrbitNodeMetrics>& members, const ArcTable& table, double from,
                                    double to, double rx, double ry);
  static double _tangentWidth(const OrbitNodeMetrics& m, double theta, double rx, double ry);
  // 0..count−1 nearest the middle first; ties keep ascending order.
  static std::vector<std::size_t> _centerFirst(std::size_t count);
};

}  // namespace vokra
