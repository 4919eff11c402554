#include "core/ui/CBarPos.h"

#include "core/ui/CoolBar.h"

void TCoolBarBandsInfo::SaveBandsPos()
{
    if (!CoolBar)
        return;
    if (CoolBar->BandCount() != items_.size()) {
        items_.clear();
        for (int i = 0; i < CoolBar->BandCount(); ++i)
            items_.append(std::make_shared<TBandInfo>());
    }
    for (int i = 0; i < CoolBar->BandCount(); ++i) {
        const TCoolBand &band = CoolBar->Band(i);
        TBandInfo &info = *items_[i];
        info.Visible = band.Visible;
        info.Break = band.Break;
        info.Width = band.Control ? band.Control->width() : 0;
    }
}

void TCoolBarBandsInfo::RestoreBandsPos()
{
    if (items_.isEmpty() || !CoolBar)
        return;
    const int n = std::min(CoolBar->BandCount(), int(items_.size()));
    for (int i = 0; i < n; ++i) {
        TCoolBand &band = CoolBar->Band(i);
        band.Break = items_[i]->Break;
        if (band.Break && band.Control)
            band.Control->resize(items_[i]->Width, band.Control->height());
    }
    CoolBar->Relayout();
}
