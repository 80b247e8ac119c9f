#pragma once
// The level service as the study screen sees it: level promotions reached during a session are held
// back while the screen is open and shown once it has gone.

namespace vokra {

class KivoLevelService {
 public:
  virtual ~KivoLevelService() = default;
  virtual void enterStudy() = 0;
  // A held-back promotion or star-up is shown after the next frame.
  virtual void leaveStudy() = 0;
};

}  // namespace vokra
