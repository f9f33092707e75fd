// RangeInputDialog.cpp - two spin boxes and OK / Cancel.
#include "gui/RangeInputDialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Tervanix::detail
{
	// The spin boxes are built in the initialiser list with the dialog as parent, so the layout
	// code below can use them and Qt deletes them together with the dialog.
	RangeInputDialog::RangeInputDialog(QWidget* parent)
		: QDialog(parent)
		, m_min(new QDoubleSpinBox(this))
		, m_max(new QDoubleSpinBox(this))
	{
		auto* layout = new QVBoxLayout(this);
		layout->addWidget(new QLabel(tr("Specify Range for Color Map:"), this));
		auto* row = new QHBoxLayout;
		// Both boxes take values from -1e9 to 1e9; QDoubleSpinBox clamps any value set outside
		// that range and, by default, shows two decimals.
		for (QDoubleSpinBox* box : {m_min, m_max})
			box->setRange(-1e9, 1e9);
		// The object names let code find each box with findChild by name.
		m_min->setObjectName("minimum");
		m_max->setObjectName("maximum");
		row->addWidget(m_min);
		row->addWidget(new QLabel(QString(QChar(0x2013)), this));
		row->addWidget(m_max);
		layout->addLayout(row);
		auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
		// OK calls accept and Cancel calls reject, so exec() returns Accepted or Rejected. The
		// caller then reads the values through minValue and maxValue.
		connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
		connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
		layout->addWidget(buttons);
	}

	RangeInputDialog::~RangeInputDialog() = default;

	void RangeInputDialog::setMinValue(double value)
	{
		// Each box is set on its own, and nothing ties the two values together.
		m_min->setValue(value);
	}

	void RangeInputDialog::setMaxValue(double value)
	{
		m_max->setValue(value);
	}

	double RangeInputDialog::minValue() const
	{
		return m_min->value();
	}

	double RangeInputDialog::maxValue() const
	{
		return m_max->value();
	}
}
