// SPDX-License-Identifier: GPL-3.0-or-later
#include "clip/ClipNotice.h"

namespace pv::clip {

NoticePlan PlanNotice(const ClipSnapshot& s) {
  NoticePlan plan;
  switch (s.status) {
    case ClipSnapshot::Status::NoOwner:
    case ClipSnapshot::Status::Unchanged:
      return plan;
    case ClipSnapshot::Status::Timeout:
    case ClipSnapshot::Status::Failed:
      // Nothing of a notice that could not be read is taken; only the reason is shown.
      plan.error = s.reason;
      return plan;
    case ClipSnapshot::Status::Ok:
      break;
  }
  if (s.secret) return plan;
  plan.text = s.text;
  if (s.imageOffered) {
    plan.bitmap = true;
    plan.image = s.image;
    if (!s.image) plan.error = kReasonBadImage;
  }
  return plan;
}

}  // namespace pv::clip
