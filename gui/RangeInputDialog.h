// RangeInputDialog.h - asks for the minimum and maximum of a colour range.
#pragma once

#include <QDialog>

class QDoubleSpinBox;

namespace Tervanix::detail
{
	class RangeInputDialog : public QDialog
	{
		Q_OBJECT

	public:
		explicit RangeInputDialog(QWidget* parent = nullptr);
		~RangeInputDialog() override;

		void setMinValue(double value);
		void setMaxValue(double value);
		double minValue() const;
		double maxValue() const;

	private:
		QDoubleSpinBox* m_min;
		QDoubleSpinBox* m_max;
	};
}
