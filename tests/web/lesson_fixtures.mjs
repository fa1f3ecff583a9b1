// Lessons the page tests share: a teacher's lesson on the class's file
// whose first step asks a question in words and one for a number, and
// whose second simulates.
export const askingLines = [
  "title A lesson that asks",
  "needs class_a.dat",
  "step Choose the class's file",
  "key f",
  "type class_a.dat",
  "expect file=class_a.dat",
  "ask What does the report give?",
  "answer The R wave's amplitude and time.",
  "ask number mV 0.05 How tall is the R wave?",
  "answer 1.48 mV.",
  "step Simulate",
  "key n",
  "key s",
  "expect sim_leadz=1 sim_ha=4",
];
