// ArraySet.cpp - frame-by-frame copy between image sets.
#include "imagemath/Array.h"
#include "imagemath/Evaluate.h"

#include "sdk/core/ThreadPool.h"

namespace Tervanix::ImageMath
{
	// Copies one image set into another frame by frame, treating each pair of frames as two
	// SharedImage leaves and assigning one to the other. Frames that may go to the GPU are
	// assigned at once on the calling thread. Each other frame first prepares its CPU memory here
	// and is then copied by a task on a thread pool, created only when the first such frame
	// appears. The pool is waited on and dropped before the operator returns. A set leaf takes its
	// strategy from the set's focused image, or Cpu when there is none.
	Array<SharedImageSet, void, false>::Array(SharedImageSet& set, bool ignoreShiftAndScale, MagFilter magFilter, Wrap wrap, const Eigen::Vector4f& border)
		: m_set(&set)
		, m_settings{ignoreShiftAndScale, magFilter, wrap, border}
		, m_strategy(set.get(-1) ? internal::strategyOf(set.get(-1)->descriptor()) : int(DeviceStrategy::Cpu))
	{
	}

	Array<SharedImageSet, void, false>::Array(const Array& other)
		: Array(*other.m_set, other.m_settings.ignoreShiftAndScale, other.m_settings.magFilter, other.m_settings.wrap, other.m_settings.border)
	{
	}

	ImageDescriptor Array<SharedImageSet, void, false>::imgDesc() const
	{
		const SharedImage* focused = m_set->get(-1);
		return focused ? focused->descriptor() : ImageDescriptor();
	}

	Array<SharedImageSet, void, false>& Array<SharedImageSet, void, false>::operator=(const Array& source)
	{
		using Frame = Array<SharedImage, void, false>;
		const int frames = m_set->size();
		const Selection selection = m_set->selection();
		// An empty target or an empty source leaves the target unchanged and logs nothing.
		if (frames == 0 || source.m_set->size() == 0)
			return *this;
		// A source of one image fills every frame, and a source at least as long as the target is
		// read frame by frame: a source of 3 into a target of 5 is refused, while a source of 7
		// into 5 copies frames 0 to 4.
		if (source.m_set->size() > 1 && source.m_set->size() < frames)
		{
			logFormat(Log::Error, "", "Image set copy refused: a source of {} images cannot fill a target of {}", source.m_set->size(), frames);
			return *this;
		}
		std::unique_ptr<Threading::ThreadPool> pool;
		for (int i = 0; i < frames; ++i)
		{
			if (!selection.isSelected(i, Selection::NoneIsAll))
				continue;
			SharedImage* targetImage = m_set->get(frames == 1 ? 0 : i);
			SharedImage* sourceImage = source.m_set->get(source.m_set->size() == 1 ? 0 : i);
			if (!targetImage || !sourceImage)
				continue;
			Frame target(*targetImage, m_settings.ignoreShiftAndScale, m_settings.magFilter, m_settings.wrap, m_settings.border);
			Frame from(*sourceImage, source.m_settings.ignoreShiftAndScale, source.m_settings.magFilter, source.m_settings.wrap, source.m_settings.border);
			// On the GPU only when the target allows it and the source either asks for the GPU or
			// is Auto with a target that already has GL storage.
			const bool gpuFrame = m_strategy != DeviceStrategy::Cpu && (source.m_strategy == DeviceStrategy::Gpu || (source.m_strategy == DeviceStrategy::Auto && targetImage->hasGl()));
			if (gpuFrame)
			{
				target = from;
				continue;
			}
			// The GL downloads that CPU memory may need happen here, on the thread with the context.
			sourceImage->sharedMem();
			targetImage->syncMem();
			// The task captures copies of the leaves, which point to the images, not into them, so
			// the images must outlive the task.
			Frame targetCopy(target);
			Frame sourceCopy(from);
			Threading::dispatchThread([targetCopy, sourceCopy]() mutable { targetCopy = sourceCopy; }, pool);
		}
		if (pool)
		{
			pool->waitUntilFinished(std::chrono::milliseconds(0));
			pool.reset();
		}
		return *this;
	}
}
