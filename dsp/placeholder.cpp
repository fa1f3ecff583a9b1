// Filter design, the transform pair and the QRS pipeline land here.
